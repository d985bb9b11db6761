;start change plate
; TK450 mechanical: plate change between two prints
; ---- stage 1: hook the plate on the support rod ----
; home X
G28 X
G4 P500
; Y to the front-most position
M400 ; wait all motion done
G1 Y263 F4000
G4 P500
; home Z
G28 Z
G4 P500
; X over by 1 mm so the cooling fan clears the bed edge
G91
G1 X1 F5000
G90
G4 P500
; Y to the front-most position
G1 Y263 F2000
G4 P500
; Z to 0, the lowest position
G1 Z0
G4 P500
; the -1 sets the trigger depth
G91
G1 Z-1 F1000
G90
G4 P500
; Y back 4 cm so the plate catches on the support rod
G1 Y235 F800
G4 P500
; raise Z to keep clear of the model
G91
G1 Z5 F1000
G90
G4 P500
; Z up to the highest position
G380 S2 Z256 F5000
G4 P500
; alternative kept for slow kits: G1 Z256 F3000

; ---- stage 2: push the printed plate off and load the next one ----
; Y keeps going back and props up the rod
G1 Y15 F800
G1 Y150 F1200
; how far the tail of the reel hangs down: smaller hangs less
G1 Y40 F1000
; lets a new plate be added even when the stack is empty
G380 S2 Y264 F2000
G91;
G1 Z-70 F1200
G90;
G1 Y200 F10000
G1 Y25 F4000
; plain move rather than G380 so the position is always reached
G1 Y-1 F20000
G4 P500
G28 Y

; shake so the new plate drops into place
;start  Shake-triggered plate replacement
G1 Y1 F100
G1 Y0 F20000
G4 P500
G1 Y1.5 F100
G1 Y0 F20000
G4 P500
G1 Y2 F100
G1 Y0 F20000
G4 P500
G1 Y2.5 F100
G1 Y0 F20000
G4 P500
G1 Y2.5 F100
G1 Y0 F10000
G4 P500
;end   Shake-triggered plate replacement

G1 Y235 F1200
G1 Y110 F5000
G1 Y200 F1200
G380 S2 Y264 F2000
; dwell 1 s with the bed at the front-most position
G4 P1000
G1 Y25 F4000
G1 Y-2 F20000
G4 P500

;start  Shake-triggered plate replacement
G1 Y1 F100
G1 Y0 F20000
G4 P500
G1 Y1.5 F100
G1 Y0 F20000
G4 P500
G1 Y2 F100
G1 Y0 F20000
G4 P500
G1 Y2.5 F100
G1 Y0 F20000
G4 P500
G1 Y2.5 F100
G1 Y0 F10000
G4 P500
;end   Shake-triggered plate replacement

; move to front
G1 Y262 F1500
G1 Y120 F2000
;end change plate
