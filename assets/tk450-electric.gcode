;start change plate
; TK450 electric: plate change between two prints
; ---- stage 1: bring the bed forward and press the release ----
G28 Y
G1 Y262 F2000
M400 ; wait all motion done
M17 Z0.4 ; lower z motor current to reduce impact if there is something in the bottom
G91
G1 Z-35 F1200
G380 S2 Z95
G1 Z-25
G380 S2 Z90
G1 Z-25
G380 S2 Z90
G1 Z-30
G380 S2 Z95
G1 Z-5
G90
G4 P2000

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
