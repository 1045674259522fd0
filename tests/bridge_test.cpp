/*
 * Tests the plug-in bridge from request to answer. The fixture builds a Bridge from four parts: a
 * dispatcher lambda that logs every command name it receives, a permission set that grants six
 * plug-in commands to the "main" context, a file-system scope under $APPLOCALDATA, and a host that
 * records what it is shown. Every request goes through Bridge::handle, whose callback must fire
 * exactly once, and call() parses the answer text back into JSON so tests compare values, not
 * text. The remaining tests cover the transport envelope parser, the injected page script run
 * under Node, and the answer given when memory runs out.
 */
#include "plugins/bridge.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/address_limit.hpp"
#include "support/faults.hpp"
#include "support/growing_text.hpp"
#include "support/temp_dir.hpp"

namespace velmora::plugins {
namespace {

using nlohmann::json;

// Records what reached the host and answers questions as told.
struct FakeHost final : PluginHost {
  // Passed to every dialog's answer callback; a test flips it to check that the reply follows the
  // host's choice.
  bool answer_yes = true;
  std::vector<DialogRequest> dialogs;
  std::vector<Delivery> deliveries;
  // The answer is given synchronously inside the call, so the reply to plugin:dialog|ask already
  // exists when handle returns, which reply_to relies on.
  void show_dialog(const DialogRequest& r, std::function<void(bool)> answer) override {
    dialogs.push_back(r);
    answer(answer_yes);
  }
  // Deliveries are only recorded, so tests can check owner, handler and event of each one.
  void deliver(const Delivery& d) override { deliveries.push_back(d); }
};

struct Fixture {
  testing::TempDir tmp;
  FakeHost host;
  std::vector<std::string> dispatched;
  // The dispatcher answers three names and returns nullopt for any other, which the bridge reports
  // as "Command <name> not found". Because every name reaching it is logged, `dispatched` shows
  // which commands bypassed the plug-in path.
  Bridge bridge{AppHandle::fixed(tmp / "local", tmp / "config", std::nullopt),
                [this](const AppHandle&, std::string_view name,
                       const commands::Arguments&) -> std::optional<commands::Answer> {
                  dispatched.emplace_back(name);
                  if (name == "get_spools") return json::array();
                  if (name == "greet") return nlohmann::ordered_json{{"id", 1}, {"manufacturer", "M"}};
                  if (name == "delete_spool") return std::unexpected(std::string("Spool ID nicht gefunden"));
                  return std::nullopt;
                },
                [] {
                  // Each granted key gets Grant{true, {"main"}}. plugin:opener|open_url is absent
                  // and is therefore refused by the ACL, while plugin:fs|remove is granted yet
                  // still answers "not found" in the first test.
                  PermissionSet set;
                  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                                          "plugin:dialog|ask", "plugin:fs|exists", "plugin:fs|remove"})
                    set.allow[key] = {Grant{true, {"main"}}};
                  return set;
                }(),
                make_fs_scope({"$APPLOCALDATA", "$APPLOCALDATA/**"}, {}).value(),
                host};

  // The reply as the page reads it.
  std::expected<json, json> call(std::string cmd, json args = json::object(), CallOrigin origin = {},
                                 std::string page = "p1") {
    // Both branches parse, so an error carrying a plain string compares equal to json("...").
    auto reply = reply_to(std::move(cmd), std::move(args), std::move(origin), std::move(page));
    if (reply) return json::parse(reply->str());
    return std::unexpected(json::parse(reply.error().str()));
  }

  BridgeReply reply_to(std::string cmd, json args = json::object(), CallOrigin origin = {},
                       std::string page = "p1") {
    // Counts callbacks so that both a missing answer and a doubled one fail the test.
    std::optional<BridgeReply> reply;
    int answers = 0;
    // Headers stay empty and the origin defaults to CallOrigin{}, which the first test shows is
    // accepted for program and plug-in commands alike.
    bridge.handle(BridgeRequest{std::move(cmd), std::move(args), {}, std::move(page)}, origin,
                  [&](BridgeReply r) {
                    ++answers;
                    reply = std::move(r);
                  });
    EXPECT_EQ(answers, 1);
    // If the callback never ran, an error text is returned so the caller can still parse something
    // after the EXPECT above has failed.
    return std::move(reply).value_or(std::unexpected(velmora::json::Text::string("no answer")));
  }
};

TEST(Bridge, RoutesProgramCommandsUncheckedAndPluginCommandsThroughTheAcl) {
  Fixture f;
  EXPECT_EQ(f.call("get_spools").value(), json::array());
  EXPECT_EQ(f.call("delete_spool", {{"id", 1}}).error(), json("Spool ID nicht gefunden"));
  // The name reaches the dispatcher, which returns nullopt, so the not-found text comes from the
  // bridge.
  EXPECT_EQ(f.call("save_custom_template").error(), json("Command save_custom_template not found"));
  EXPECT_EQ(f.dispatched, (std::vector<std::string>{"get_spools", "delete_spool", "save_custom_template"}));

  EXPECT_EQ(f.call("plugin:opener|open_url", {{"url", "https://example.com"}}).error(),
            json("Command plugin:opener|open_url not allowed by ACL"));
  EXPECT_EQ(f.call("plugin:fs|remove", {{"path", "x"}}).error(), json("Command plugin:fs|remove not found"));
  // The path falls inside the fixture's scope and does not exist, so the answer is false rather
  // than an ACL or scope error.
  EXPECT_EQ(f.call("plugin:fs|exists", {{"path", "x"}, {"options", {{"baseDir", 15}}}}).value(), json(false));
  // Plug-in commands never reach the dispatcher.
  EXPECT_EQ(f.dispatched.size(), 3u);
}

TEST(Bridge, AnswersKeepTheKeyOrderTheCoreWrote) {
  Fixture f;
  // reply_envelope wraps the value under "ok" and keeps the ordered_json key order the dispatcher
  // produced.
  EXPECT_EQ(reply_envelope(f.reply_to("greet")).str(), R"({"ok":{"id":1,"manufacturer":"M"}})");
}

TEST(Bridge, RefusesCallersFromOtherOrigins) {
  Fixture f;
  // CallOrigin{false, "main"} is refused even for a program command, which needs no grant.
  EXPECT_EQ(f.call("get_spools", json::object(), CallOrigin{false, "main"}).error(),
            json("Command get_spools not allowed by ACL"));
  // The grant names only "main", so a caller in "other" is refused. The empty `dispatched` list
  // shows the refusals happen before any dispatch.
  EXPECT_FALSE(f.call("plugin:event|listen", {{"event", "e"}, {"handler", 1}}, CallOrigin{true, "other"}));
  EXPECT_TRUE(f.dispatched.empty());
}

TEST(Bridge, DeliversEventsToTheirListenersUntilUnlistened) {
  Fixture f;
  const json target = {{"kind", "Any"}};
  const auto first = f.call("plugin:event|listen", {{"event", "menu-event"}, {"target", target}, {"handler", 7}});
  // The same event is registered from page p2 with handler 8; each listen answers with its own id.
  const auto second = f.call("plugin:event|listen", {{"event", "menu-event"}, {"target", target}, {"handler", 8}}, {}, "p2");
  f.call("plugin:event|listen", {{"event", "other"}, {"target", target}, {"handler", 9}});
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);

  // Emitting reaches both menu-event listeners but not the "other" one, hence two deliveries, each
  // tagged with its page and handler and carrying event name, listener id and payload.
  EXPECT_EQ(f.call("plugin:event|emit", {{"event", "menu-event"}, {"payload", "info"}}).value(), json(nullptr));
  ASSERT_EQ(f.host.deliveries.size(), 2u);
  EXPECT_EQ(f.host.deliveries[0].owner, "p1");
  EXPECT_EQ(f.host.deliveries[0].handler, 7);
  EXPECT_EQ(f.host.deliveries[0].event, (json{{"event", "menu-event"}, {"id", *first}, {"payload", "info"}}));
  EXPECT_EQ(f.host.deliveries[1].owner, "p2");

  // Unlistening by eventId removes only the first listener; p2's handler 8 still receives the next
  // emit.
  EXPECT_EQ(f.call("plugin:event|unlisten", {{"event", "menu-event"}, {"eventId", *first}}).value(), json(nullptr));
  f.host.deliveries.clear();
  f.call("plugin:event|emit", {{"event", "menu-event"}, {"payload", "info"}});
  ASSERT_EQ(f.host.deliveries.size(), 1u);
  EXPECT_EQ(f.host.deliveries[0].handler, 8);

  EXPECT_FALSE(f.call("plugin:event|listen", {{"event", "menu-event"}}));  // no handler
}

TEST(Bridge, AsksTheHostAndAnswersWithItsChoice) {
  Fixture f;
  const json args = {{"message", "Möchtest du diese Spule wirklich löschen?"}, {"title", "Spule löschen"},
                     {"kind", "warning"}};
  EXPECT_EQ(f.call("plugin:dialog|ask", args).value(), json(true));
  f.host.answer_yes = false;
  EXPECT_EQ(f.call("plugin:dialog|ask", args).value(), json(false));
  ASSERT_EQ(f.host.dialogs.size(), 2u);
  EXPECT_EQ(f.host.dialogs[0].title, "Spule löschen");
  EXPECT_EQ(f.host.dialogs[0].kind, "warning");
  EXPECT_EQ(f.host.dialogs[0].buttons, DialogRequest::Buttons::YesNo);
  EXPECT_FALSE(f.host.dialogs[0].yes_label);
  // A request without a message is refused, as is the kind "question"; host.dialogs stays at 2, so
  // the host is never asked.
  EXPECT_FALSE(f.call("plugin:dialog|ask", {{"title", "x"}}));
  EXPECT_FALSE(f.call("plugin:dialog|ask", {{"message", "x"}, {"kind", "question"}}));
  EXPECT_EQ(f.host.dialogs.size(), 2u);
}

TEST(Bridge, ReadsTheTransportEnvelope) {
  auto raw = parse_bridge_request(
      R"({"cmd":"plugin:fs|write_text_file","body":"e30K","headers":{"path":"settings.json","options":"{\"baseDir\":15}"},"page":"p"})");
  ASSERT_TRUE(raw) << raw.error();
  // A "body" field becomes raw byte arguments instead of JSON, and the headers stay unparsed
  // strings.
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(raw->args), (std::vector<std::uint8_t>{'{', '}', '\n'}));
  EXPECT_EQ(raw->headers.at("options"), "{\"baseDir\":15}");
  EXPECT_EQ(raw->page, "p");

  auto named = parse_bridge_request(R"({"cmd":"delete_spool","args":{"id":1,"id":2}})");
  ASSERT_TRUE(named);
  EXPECT_EQ(std::get<json>(named->args), (json{{"id", 2}}));  // a repeated key holds its last value

  // Rejected in order: empty text, a non-object, a missing cmd, a non-string cmd, and a body that
  // cannot be decoded.
  for (const char* bad : {"", "[]", R"({"args":{}})", R"({"cmd":1})", R"({"cmd":"x","body":"@@"})"})
    EXPECT_FALSE(parse_bridge_request(bad)) << bad;
  // Deep nesting is refused before parsing; brackets inside strings do not count.
  const std::string deep = R"({"cmd":"x","args":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  EXPECT_FALSE(parse_bridge_request(deep));
  const std::string quoted = R"({"cmd":"x","args":{"a":")" + std::string(100000, '[') + "\"}}";
  EXPECT_TRUE(parse_bridge_request(quoted));

  EXPECT_EQ(reply_envelope(json(1)).str(), R"({"ok":1})");
  EXPECT_EQ(reply_envelope(std::unexpected(json("e"))).str(), R"({"err":"e"})");
}

// The page side under Node, with a stand-in WebKit channel: what it sends must read back as the
// request the page made, and the answers must settle the promises as the page expects.
TEST(Bridge, ThePageScriptSendsWhatTheHostReadsAndSettlesOnce) {
  // The test is skipped when no node binary answers on PATH.
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node not installed";
  testing::TempDir tmp;
  // The harness answers each posted message from a table keyed by cmd. Emit's answer carries an
  // events list that the page script must hand to handler 1 before settling the emit promise.
  const std::string harness = R"(
const sent = [];
const answers = {
  get_spools: { ok: [] },
  delete_spool: { err: 'Spool ID nicht gefunden' },
  'plugin:event|listen': { ok: 4 },
  'plugin:fs|write_text_file': { ok: null },
  'plugin:event|emit': { ok: null, events: [{ handler: 1, event: { event: 'menu-event', id: 4, payload: 'info' } }] },
};
globalThis.window = {
  addEventListener() {},
  webkit: { messageHandlers: { velmora: { postMessage(text) {
    sent.push(text);
    return Promise.resolve(JSON.stringify(answers[JSON.parse(text).cmd] ?? { err: 'unknown' }));
  } } } },
};
)" + injected_script("webkit", testing::read_file(VELMORA_SOURCE_DIR "/src/plugins/bridge.js")) + R"(
const bridge = window.__VELMORA__;
const outcome = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
(async () => {
  const heard = [];
  const handler = bridge.transformCallback((e) => heard.push(e.payload), false);
  const text = 'ä'.repeat(40000) + '\n{"a":1}';
  const results = [
    await outcome(bridge.invoke('get_spools', {})),
    await outcome(bridge.invoke('delete_spool', { id: 7, skip: undefined })),
    await outcome(bridge.invoke('plugin:event|listen', { event: 'menu-event', target: { kind: 'Any' }, handler })),
    await outcome(bridge.invoke('plugin:fs|write_text_file', new TextEncoder().encode(text),
                                { headers: { path: encodeURIComponent('a b.json'), options: '{"baseDir":15}' } })),
  ];
  results.push(await outcome(bridge.invoke('plugin:event|emit', { event: 'menu-event', payload: 'info' })));
  results.push(heard.slice());
  bridge.unregisterListener('menu-event', 4);
  await outcome(bridge.invoke('plugin:event|emit', { event: 'menu-event', payload: 'info' }));
  results.push(heard.slice());
  console.log(JSON.stringify({ sent, results, text }));
})();
)";
  testing::write_file(tmp / "harness.js", harness);
  // stderr is merged into the pipe, so a script error shows up in the failure output.
  std::FILE* pipe = ::popen(("node " + (tmp / "harness.js").string() + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[65536];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  // A non-zero exit from node fails the test, and everything node printed is shown.
  ASSERT_EQ(::pclose(pipe), 0) << output;
  const auto run = json::parse(output);
  const auto& results = run["results"];
  EXPECT_EQ(results[0], (json{{"ok", json::array()}}));
  EXPECT_EQ(results[1], (json{{"err", "Spool ID nicht gefunden"}}));  // the error value itself
  EXPECT_EQ(results[2], (json{{"ok", 4}}));
  EXPECT_EQ(results[3], (json{{"ok", nullptr}}));
  EXPECT_EQ(results[4], (json{{"ok", nullptr}}));
  EXPECT_EQ(results[5], json::array({"info"}));  // delivered before the emit settled
  EXPECT_EQ(results[6], json::array({"info"}));  // nothing after the listener was dropped

  std::vector<BridgeRequest> requests;
  for (const auto& text : run["sent"]) {
    auto r = parse_bridge_request(text.get<std::string>());
    ASSERT_TRUE(r) << r.error();
    requests.push_back(std::move(*r));
  }
  // Six messages were posted: four invokes and two emits. unregisterListener posted nothing of its
  // own.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(std::get<json>(requests[1].args), (json{{"id", 7}}));  // undefined keys are left out
  // The first id handed out by transformCallback was 1, and that id is what travels as the
  // handler.
  EXPECT_EQ(std::get<json>(requests[2].args)["handler"], 1);
  const auto& body = std::get<std::vector<std::uint8_t>>(requests[3].args);
  const std::string text = run["text"];
  // The encoded bytes of 40000 'ä' plus a JSON line must come back unchanged through the body
  // field.
  EXPECT_EQ(std::string(body.begin(), body.end()), text);
  EXPECT_EQ(requests[3].headers.at("path"), "a%20b.json");
  EXPECT_EQ(requests[3].headers.at("options"), "{\"baseDir\":15}");
  EXPECT_FALSE(requests[0].page.empty());
  // Every message from one page carries the same non-empty page id.
  for (const auto& r : requests) EXPECT_EQ(r.page, requests[0].page);
}

// With no address space left for one more text, a request still gets exactly one answer: the
// fixed out-of-memory text, which needs none, also where the error answer's own text fails.
TEST(Bridge, AnswersOnceWhenNoMemoryIsLeftForTheAnswer) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers cannot run under an address limit";
  testing::TempDir tmp;
  FakeHost host;
  PermissionSet permissions;
  permissions.allow["plugin:dialog|ask"] = {Grant{true, {"main"}}};
  Bridge bridge(AppHandle::fixed(tmp / "local", tmp / "config", std::nullopt),
                commands::command_dispatcher, permissions, make_fs_scope({}, {}).value(), host);
  BridgeRequest greet, ask;
  greet.cmd = "greet";
  greet.args = json{{"name", "Ada"}};
  ask.cmd = "plugin:dialog|ask";
  ask.args = json{{"message", "Sicher?"}};
  for (const BridgeRequest* request : {&greet, &ask}) {
    // Each request runs in a child process, so the address limit never reaches the test process.
    // The child's exit code is 0 for one fixed answer, otherwise 10 plus the number of answers.
    const int ended = testing::run_in_child([&] {
      // Released before the limit is set, so the next text must map fresh memory and that mapping
      // fails.
      GrowingText::release_kept();  // the next text needs a mapping of its own
      int answers = 0;
      bool fixed = false;
      testing::limit_address_space_to_current();
      bridge.handle(*request, CallOrigin{}, [&](BridgeReply reply) {
        ++answers;
        fixed = reply_envelope(std::move(reply)).str() == R"({"err":"std::bad_alloc"})";
      });
      // _exit skips destructors and atexit handlers, which could need memory under the limit.
      _exit(answers == 1 && fixed ? 0 : 10 + answers);
    });
    EXPECT_EQ(ended, 0) << request->cmd << " (10 + the number of answers, 125 for an exception)";
  }
}

}  // namespace
}  // namespace velmora::plugins
