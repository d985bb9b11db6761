// The link the service will hold to each LAN printer, checked on its own: libmosquitto over TLS with an
// SSL_CTX of our own (verify the peer against a given CA, the printer's serial as the expected name, not
// the IP address), against a real Mosquitto broker that stands in for a printer (tests/support/mqtt-broker).
// On Linux and on Windows under Wine, where this program holds both GnuTLS (the HTTPS of the service) and
// OpenSSL (the printers), statically linked.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/mqtt_broker.h"
#include "support/temp.h"

namespace sf::service {
namespace {

using namespace std::chrono_literals;

[[maybe_unused]] const bool mosquittoStarted = [] { return mosquitto_lib_init() == MOSQ_ERR_SUCCESS; }();

// A TLS client context that trusts only `caFile` and accepts only a certificate for `name`.
SSL_CTX* clientContext(const std::filesystem::path& caFile, const std::string& name) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (SSL_CTX_load_verify_locations(ctx, caFile.string().c_str(), nullptr) != 1 ||
      X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// One MQTT 3.1.1 client, driven by mosquitto_loop in the test's thread.
struct link {
  mosquitto* m = nullptr;
  SSL_CTX* ctx = nullptr;
  int connack = -1;  // the CONNACK's return code once it came
  bool subscribed = false;
  std::vector<std::pair<std::string, std::string>> received;  // topic, payload
  int loopError = MOSQ_ERR_SUCCESS;

  link(const test::mqttBroker& broker, const std::string& expectedName, const std::string& password) {
    ctx = clientContext(broker.caFile(), expectedName);
    m = mosquitto_new("swapforge-test", true, this);
    if (!ctx || !m) return;
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_void_option(m, MOSQ_OPT_SSL_CTX, ctx);
    // Our context as it is: libmosquitto adds no CA, verification or host name check of its own (it would
    // compare the certificate with the IP address).
    mosquitto_int_option(m, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
    mosquitto_tls_insecure_set(m, true);
    mosquitto_username_pw_set(m, broker.user().c_str(), password.c_str());
    mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) { static_cast<link*>(self)->connack = rc; });
    mosquitto_subscribe_callback_set(
        m, [](mosquitto*, void* self, int, int, const int*) { static_cast<link*>(self)->subscribed = true; });
    mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* msg) {
      static_cast<link*>(self)->received.emplace_back(
          msg->topic, std::string(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen)));
    });
  }
  ~link() {
    if (m) {
      mosquitto_disconnect(m);
      mosquitto_destroy(m);
    }
    if (ctx) SSL_CTX_free(ctx);
  }
  link(const link&) = delete;
  link& operator=(const link&) = delete;

  // Runs the client's loop until `done` says so, the loop fails or `limit` passes; whether `done` said so.
  template <typename F>
  bool until(F done, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      int rc = mosquitto_loop(m, 50, 1);
      if (rc != MOSQ_ERR_SUCCESS) {
        loopError = rc;
        return done();
      }
    }
    return true;
  }
};

struct MqttLink : ::testing::Test {
  test::tempDir dir;
  test::mqttBroker broker{dir.path()};

  void SetUp() override { ASSERT_TRUE(broker.ok()) << broker.error(); }
};

TEST_F(MqttLink, VerifiedByItsSerialItPublishesAndReceives) {
  link c(broker, broker.serial(), broker.password());
  ASSERT_TRUE(c.m && c.ctx);
  ASSERT_EQ(mosquitto_connect(c.m, broker.host().c_str(), broker.port(), 30), MOSQ_ERR_SUCCESS);
  ASSERT_TRUE(c.until([&] { return c.connack >= 0; })) << mosquitto_strerror(c.loopError) << "\n" << broker.log();
  ASSERT_EQ(c.connack, 0) << mosquitto_connack_string(c.connack);

  const std::string topic = "device/" + broker.serial() + "/report";
  ASSERT_EQ(mosquitto_subscribe(c.m, nullptr, topic.c_str(), 0), MOSQ_ERR_SUCCESS);
  ASSERT_TRUE(c.until([&] { return c.subscribed; })) << mosquitto_strerror(c.loopError);
  const std::string payload = R"({"print":{"command":"push_status","mc_percent":35}})";
  ASSERT_EQ(mosquitto_publish(c.m, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, false),
            MOSQ_ERR_SUCCESS);
  ASSERT_TRUE(c.until([&] { return !c.received.empty(); })) << mosquitto_strerror(c.loopError) << "\n" << broker.log();
  EXPECT_EQ(c.received[0].first, topic);
  EXPECT_EQ(c.received[0].second, payload);

  // The session was TLS 1.2 or newer with the broker's certificate, verified.
  SSL* ssl = static_cast<SSL*>(mosquitto_ssl_get(c.m));
  ASSERT_NE(ssl, nullptr);
  EXPECT_GE(SSL_version(ssl), TLS1_2_VERSION);
  EXPECT_EQ(SSL_get_verify_result(ssl), X509_V_OK);
}

TEST_F(MqttLink, RefusesACertificateForAnotherSerial) {
  link c(broker, "03919A3A2200010", broker.password());
  ASSERT_TRUE(c.m && c.ctx);
  int rc = mosquitto_connect(c.m, broker.host().c_str(), broker.port(), 30);
  // The handshake fails in the connect or in the loop right after it; no CONNACK ever comes.
  if (rc == MOSQ_ERR_SUCCESS) {
    EXPECT_FALSE(c.until([&] { return c.connack >= 0; }, 5s));
    EXPECT_NE(c.loopError, MOSQ_ERR_SUCCESS);
  } else {
    EXPECT_EQ(rc, MOSQ_ERR_TLS) << mosquitto_strerror(rc);
  }
  EXPECT_EQ(c.connack, -1);
}

TEST_F(MqttLink, AWrongPasswordIsNotAuthorised) {
  link c(broker, broker.serial(), broker.password() + "0");
  ASSERT_TRUE(c.m && c.ctx);
  ASSERT_EQ(mosquitto_connect(c.m, broker.host().c_str(), broker.port(), 30), MOSQ_ERR_SUCCESS);
  ASSERT_TRUE(c.until([&] { return c.connack >= 0; })) << mosquitto_strerror(c.loopError) << "\n" << broker.log();
  EXPECT_EQ(c.connack, 5) << mosquitto_connack_string(c.connack);  // 3.1.1: "not authorised"
}

}  // namespace
}  // namespace sf::service
