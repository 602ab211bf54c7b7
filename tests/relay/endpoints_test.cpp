/*
 * Exercises how a relay client picks, orders and remembers its endpoints, without opening a
 * connection. Most tests build a client from options(), pass Try a scripted attempt, then compare
 * the URLs it was called with and the order Endpoints() reports afterwards. The client carries
 * state between calls: the configured list, the endpoint that last worked and the account key, so
 * the order of calls within a test matters. The last test uses the process-wide functions instead
 * and puts their endpoint list back before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/build_settings.h"
#include "relay/relay.h"

namespace {

using List = std::vector<std::string>;

// The plain endpoint stands before the TLS one on purpose: the account key tests can only show TLS
// moving to the front if it does not start there.
const List kBuiltin = {"ws://192.0.2.10:9151/ws", "wss://relay.example/relay"};

relay::ClientOptions options(List builtin = kBuiltin) {
  relay::ClientOptions options;
  options.builtinEndpoints = std::move(builtin);
  options.signingKey = "test-key";
  return options;
}

// An attempt that fails for the URLs in `failing` with "<url> failed", and notes every call.
struct ScriptedAttempt {
  List failing;
  List calls;

  // The returned callable keeps a pointer to this object, so the script must outlive the Try call.
  // Calls pile up over several Try calls until the test clears them.
  relay::Client::Attempt attempt() {
    return [this](const std::string& url) -> base::Status {
      calls.push_back(url);
      for (const auto& bad : failing) {
        if (bad == url) return base::fail(url + " failed");
      }
      return base::ok();
    };
  }
};

TEST(Endpoints, BuiltInListAppliesUntilAListIsConfigured) {
  relay::Client client(options());
  EXPECT_EQ(client.Endpoints(), kBuiltin);
  // Entries are trimmed and blank ones dropped: three go in, two come out, in their given order.
  client.SetEndpoints({" ws://a.example/ws ", "", "\twss://b.example/relay\n"});
  EXPECT_EQ(client.Endpoints(), (List{"ws://a.example/ws", "wss://b.example/relay"}));
  // A list with nothing left after trimming counts as no list, so the built-in one applies again,
  // just as for the empty list below.
  client.SetEndpoints({"", "  ", "\t"});
  EXPECT_EQ(client.Endpoints(), kBuiltin);
  client.SetEndpoints({});
  EXPECT_EQ(client.Endpoints(), kBuiltin);
}

TEST(Endpoints, TheEndpointThatLastWorkedComesFirst) {
  relay::Client client(options());
  ScriptedAttempt script{{kBuiltin[0]}, {}};
  ASSERT_TRUE(client.Try(script.attempt()).has_value());
  // Both were called: the first failed, the second succeeded and ended the search.
  EXPECT_EQ(script.calls, kBuiltin);
  EXPECT_EQ(client.Endpoints(), (List{kBuiltin[1], kBuiltin[0]}));

  // The next request starts at the preferred endpoint and stops there.
  script.calls.clear();
  ASSERT_TRUE(client.Try(script.attempt()).has_value());
  EXPECT_EQ(script.calls, List{kBuiltin[1]});

  // SetEndpoints forgets the preference, also when it restores the built-in list.
  client.SetEndpoints({"  "});
  EXPECT_EQ(client.Endpoints(), kBuiltin);
}

TEST(Endpoints, PreferredEndpointOutsideANewListIsForgotten) {
  relay::Client client(options());
  ScriptedAttempt script{{kBuiltin[0]}, {}};
  ASSERT_TRUE(client.Try(script.attempt()).has_value());
  client.SetEndpoints({"ws://c.example/ws", "ws://d.example/ws"});
  EXPECT_EQ(client.Endpoints(), (List{"ws://c.example/ws", "ws://d.example/ws"}));
}

TEST(Endpoints, ASuccessAfterTheListChangedDoesNotBringItsEndpointBack) {
  relay::Client client(options());
  // The request started on the built-in list; the list is replaced while it runs.
  auto status = client.Try([&](const std::string&) -> base::Status {
    // This runs inside the attempt, so Try must not hold a lock that SetEndpoints needs. The
    // success that follows belongs to a URL the new list no longer has.
    client.SetEndpoints({"ws://new.example/ws"});
    return base::ok();
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(client.Endpoints(), List{"ws://new.example/ws"});
}

TEST(Endpoints, TryReturnsTheFirstEndpointsErrorWhenAllFail) {
  relay::Client client(options({"ws://a.example/ws", "ws://b.example/ws", "ws://c.example/ws"}));
  ScriptedAttempt script{{"ws://a.example/ws", "ws://b.example/ws", "ws://c.example/ws"}, {}};
  auto status = client.Try(script.attempt());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "ws://a.example/ws failed");
  EXPECT_EQ(script.calls.size(), 3u);
  // Nothing worked, so nothing is preferred.
  EXPECT_EQ(client.Endpoints().front(), "ws://a.example/ws");
}

TEST(Endpoints, NoEndpointConfigured) {
  // The braces make an empty list, which replaces the default argument kBuiltin.
  relay::Client client(options({}));
  ScriptedAttempt script;
  auto status = client.Try(script.attempt());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "no relay endpoint configured");
  EXPECT_TRUE(status.error().is(relay::kErrNoEndpoint));
  // The error comes from the empty list itself, before any attempt is made. Dial reports the same
  // kind.
  EXPECT_TRUE(script.calls.empty());
  auto dialled = client.Dial();
  ASSERT_FALSE(dialled.has_value());
  EXPECT_TRUE(dialled.error().is(relay::kErrNoEndpoint));
}

TEST(Endpoints, AccountKeyGoesOnlyToTlsEndpointsAndTheyComeFirst) {
  relay::Client client(options());
  // No key stored: the usual order, and the empty key is sent everywhere.
  EXPECT_EQ(client.EndpointsFor(relay::Sends::Account), kBuiltin);
  EXPECT_EQ(client.AccountFor(kBuiltin[0]), std::optional<std::string>(""));
  EXPECT_EQ(client.AccountFor(kBuiltin[1]), std::optional<std::string>(""));

  client.SetAccount("acct-secret");
  EXPECT_EQ(client.Account(), "acct-secret");
  // With a key stored, a request that sends it tries wss first. One that does not send it keeps
  // the configured order, as the next line shows.
  EXPECT_EQ(client.EndpointsFor(relay::Sends::Account), (List{kBuiltin[1], kBuiltin[0]}));
  EXPECT_EQ(client.EndpointsFor(relay::Sends::NoAccount), kBuiltin);
  // nullopt means the account field must be left out, unlike the empty string above, which is sent
  // as it is.
  EXPECT_EQ(client.AccountFor(kBuiltin[0]), std::nullopt);
  // The scheme is matched in any case, so an upper-case WSS still counts as TLS.
  EXPECT_EQ(client.AccountFor("WSS://relay.example/relay"), std::optional<std::string>("acct-secret"));

  ScriptedAttempt script;
  ASSERT_TRUE(client.Try(script.attempt(), relay::Sends::Account).has_value());
  EXPECT_EQ(script.calls, List{kBuiltin[1]});

  // Several TLS endpoints keep their order among themselves, behind the preferred one.
  client.SetEndpoints({"ws://a/ws", "wss://b/relay", "ws://c/ws", "wss://d/relay"});
  // The list a, b, c, d becomes b, d, a, c: TLS first, with both groups keeping their inner order.
  EXPECT_EQ(client.EndpointsFor(relay::Sends::Account), (List{"wss://b/relay", "wss://d/relay", "ws://a/ws", "ws://c/ws"}));

  client.SetAccount("");
  EXPECT_EQ(client.EndpointsFor(relay::Sends::Account), (List{"ws://a/ws", "wss://b/relay", "ws://c/ws", "wss://d/relay"}));
}

TEST(Endpoints, ProcessClientStartsWithTheBuildsEndpoints) {
  const List expected = {std::string("ws://") + base::build::kRelayIPv4 + ":9151/ws",
                         std::string("wss://") + base::build::kRelayHost + "/relay"};
  EXPECT_EQ(relay::builtinEndpoints(), expected);
  // This list belongs to the whole process, so the test clears it before its first check and again
  // at the end.
  relay::SetEndpoints({});
  EXPECT_EQ(relay::Endpoints(), expected);
  relay::SetEndpoints({"ws://127.0.0.1:1/ws"});
  EXPECT_EQ(relay::Endpoints(), List{"ws://127.0.0.1:1/ws"});
  relay::SetEndpoints({});
  EXPECT_EQ(relay::Endpoints(), expected);
  EXPECT_EQ(relay::Account(), "");
}

}  // namespace
