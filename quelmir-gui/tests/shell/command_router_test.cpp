// Command routing with a fake shell and a real runtime: which calls the shell refuses itself,
// which reach their handler, on which thread, and what the page gets back.
#include "command_router.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <quelmir/runtime/runtime.hpp>
#include <thread>
#include <vector>

#include "app_state.hpp"
#include "setup.hpp"

namespace quelmir::app {
namespace {

using namespace std::chrono_literals;

// Completes window changes from a thread of its own, as the GTK thread would.
class FakeShell final : public AppHandle {
 public:
  // The caller field holds the thread that asked for the change, not the one that completes it, so
  // a test can tell where a handler ran.
  struct Change {
    std::string what;
    std::string label;
    std::thread::id caller;
  };

  // Waiting here means no completion outlives the shell. The joins run with mutex_ held, so a
  // completion must not call back into record() or changes().
  ~FakeShell() override {
    std::lock_guard lock(mutex_);
    threads_.clear();  // joins
  }

  void emit(std::string_view, FeedNumber, const Json&) override {}
  void set_title(std::string_view, std::string_view) override {}

  void set_always_on_top(std::string_view label, bool enabled, Done done) override {
    record(enabled ? "keep above" : "keep normal", label, std::move(done));
  }
  void close_window(std::string_view label, Done done) override {
    record("close", label, std::move(done));
  }

  // Stays in force for later window changes: record() still notes the change, then completes it
  // with this error. An empty text means success.
  void fail_with(std::string error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  std::vector<Change> changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  // The outcome is settled under the lock at the time of the call, and only its delivery moves to
  // a new thread. A later fail_with() does not alter a change already under way.
  void record(std::string what, std::string_view label, Done done) {
    std::lock_guard lock(mutex_);
    changes_.push_back({std::move(what), std::string(label), std::this_thread::get_id()});
    Result<void> outcome = failure_.empty() ? Result<void>() : Result<void>(Error{failure_});
    // The thread owns its copies of done and outcome and touches no member, so it needs no lock.
    // Finished threads stay in the vector until the destructor joins them.
    threads_.emplace_back([done = std::move(done), outcome] { done(outcome); });
  }

  mutable std::mutex mutex_;
  std::vector<Change> changes_;
  std::string failure_;
  std::vector<std::jthread> threads_;
};

class CommandRouterTest : public ::testing::Test {
 protected:
  // Runs after the member initialisers, so the router already exists when setup() seeds the state.
  // That works because the router looks for the state when a command arrives, not when it is
  // built.
  CommandRouterTest() { setup(shell_, runtime_.executor(), Args{}); }

  struct Answer {
    CommandOutcome outcome;
    std::thread::id thread;
  };

  // Dispatches and returns the future answer; the router must answer exactly once.
  std::future<Answer> call(const std::string& message, const std::string& window = "main") {
    // Shared because a promise cannot be copied while the callback may be, and because it must
    // live on after call() returns. A second answer would make set_value() throw.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    auto invocation = parse_invocation(message);
    EXPECT_TRUE(invocation.ok()) << message;
    router_.dispatch(std::move(*invocation), window, [promise](CommandOutcome outcome) {
      promise->set_value(Answer{std::move(outcome), std::this_thread::get_id()});
    });
    return future;
  }

  static Answer wait(std::future<Answer>& answer) {
    EXPECT_EQ(answer.wait_for(30s), std::future_status::ready) << "no answer";
    return answer.get();
  }

  static std::string reply_of(std::future<Answer> answer) {
    return reply_envelope(wait(answer).outcome);
  }

  runtime::Runtime runtime_{2};
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  // Declaration order matters: the router is built from the two members above it and destroyed
  // before them.
  CommandRouter router_{runtime_.executor(), shell_};
};

// The reply is compared as whole text, which pins field names and key order as well as values.
// Depth 7 and ten rows come from a default Args.
TEST_F(CommandRouterTest, GetStateRightAfterStartUp) {
  EXPECT_EQ(
      reply_of(call(R"({"command":"get_state","args":{}})")),
      R"({"ok":true,"value":{"symbol":null,"connected":false,"depth":7,"ibkr_rows":10,"company_info":null,"health":null,"command_line":null,"quote":null,"access":null,"instrument":null}})");
}

// The record as the parser left it (which alone clamps the depth), and what the page must say of
// the command line.
TEST(CommandRouterSetup, StateIsSeededExactlyAsParsedWithTheStartUpWarning) {
  runtime::Runtime runtime{2};
  auto shell = std::make_shared<FakeShell>();
  Args args;
  // The 0 here and the -5 below must come back unchanged, so any clamping in setup() or the
  // handler would fail the test.
  args.depth = 0;
  args.ibkr_rows = -5;
  setup(shell, runtime.executor(), args, "Unknown option --prot; starting with defaults");
  CommandRouter router(runtime.executor(), shell);
  std::promise<CommandOutcome> done;
  router.dispatch(Invocation{"get_state"}, "main",
                  [&](CommandOutcome o) { done.set_value(std::move(o)); });
  auto answer = done.get_future();
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(
      reply_envelope(answer.get()),
      R"({"ok":true,"value":{"symbol":null,"connected":false,"depth":0,"ibkr_rows":-5,"company_info":null,"health":null,)"
      R"("command_line":"Unknown option --prot; starting with defaults",)"
      R"("quote":null,"access":null,"instrument":null}})");
}

TEST_F(CommandRouterTest, GetStateWaitsForTheFieldLocksAndReadsThemTogether) {
  auto state = shell_->state();
  std::future<Answer> answer;
  {
    // Held as a connect would hold it while it writes the symbol.
    std::promise<runtime::AsyncMutex<std::optional<std::string>>::Guard> taken;
    // The lambda takes its pointers as parameters because a coroutine copies those into its frame.
    // Captures would stay in the temporary lambda, which is gone once this statement ends.
    runtime::spawn_detached(runtime_.executor(),
                            [](auto* state, auto* taken) -> asio::awaitable<void> {
                              taken->set_value(co_await state->symbol.lock());
                            }(state.get(), &taken));
    // Blocks until the coroutine has the lock, then holds it on the test thread until the end of
    // the block.
    auto guard = taken.get_future().get();
    *guard = "ABAT";
    answer = call(R"({"command":"get_state"})");
    // A timeout is the pass here: the handler cannot answer before the guard goes out of scope.
    EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout)
        << "answered while symbol was locked";
  }
  // The guard is released by now. ABAT in the reply shows that symbol was read after the lock was
  // won, not before the wait.
  EXPECT_EQ(
      reply_envelope(wait(answer).outcome),
      R"({"ok":true,"value":{"symbol":"ABAT","connected":false,"depth":7,"ibkr_rows":10,"company_info":null,"health":null,"command_line":null,"quote":null,"access":null,"instrument":null}})");
}

TEST_F(CommandRouterTest, ShellRefusesUnknownCommandsAndBadArgumentsBeforeAnyHandler) {
  struct Case {
    const char* message;
    const char* reply;
  };
  // Names match by exact case, a missing argument and a wrong type get different texts, and
  // neither 1 nor "yes" passes for a boolean. A negative and a fractional depth share one message.
  const Case cases[] = {
      {R"({"command":"reboot"})", R"({"ok":false,"error":"Unknown command reboot"})"},
      {R"({"command":"Get_State"})", R"({"ok":false,"error":"Unknown command Get_State"})"},
      {R"({"command":"connect","args":{}})",
       R"({"ok":false,"error":"Invalid arguments for command connect: missing argument \"symbol\""})"},
      {R"({"command":"connect","args":{"symbol":5}})",
       R"({"ok":false,"error":"Invalid arguments for command connect: argument \"symbol\" must be a string"})"},
      {R"({"command":"set_depth","args":{"depth":-3}})",
       R"({"ok":false,"error":"Invalid arguments for command set_depth: argument \"depth\" must be a non-negative integer"})"},
      {R"({"command":"set_depth","args":{"depth":7.5}})",
       R"({"ok":false,"error":"Invalid arguments for command set_depth: argument \"depth\" must be a non-negative integer"})"},
      {R"({"command":"set_always_on_top","args":{"enabled":"yes"}})",
       R"({"ok":false,"error":"Invalid arguments for command set_always_on_top: argument \"enabled\" must be true or false"})"},
      {R"({"command":"set_always_on_top"})",
       R"({"ok":false,"error":"Invalid arguments for command set_always_on_top: missing argument \"enabled\""})"},
      {R"({"command":"set_heatmap","args":{"shown":1}})",
       R"({"ok":false,"error":"Invalid arguments for command set_heatmap: argument \"shown\" must be true or false"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto answer = call(c.message);
    // Refused at once, on the calling thread, without a task.
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    Answer a = answer.get();
    EXPECT_EQ(a.thread, std::this_thread::get_id());
    EXPECT_EQ(reply_envelope(a.outcome), c.reply);
  }
  // Two of the cases name a window command, so a refusal that still reached the handler would
  // leave a change here.
  EXPECT_TRUE(shell_->changes().empty());
  // The state is untouched.
  EXPECT_EQ(
      reply_of(call(R"({"command":"get_state"})")),
      R"({"ok":true,"value":{"symbol":null,"connected":false,"depth":7,"ibkr_rows":10,"company_info":null,"health":null,"command_line":null,"quote":null,"access":null,"instrument":null}})");
}

TEST_F(CommandRouterTest, WindowCommandsActOnTheCallingWindowFromARuntimeThread) {
  EXPECT_EQ(reply_of(call(R"({"command":"set_always_on_top","args":{"enabled":true}})", "main")),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_of(call(R"({"command":"set_always_on_top","args":{"enabled":false}})", "main")),
            R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_of(call(R"({"command":"close_window","args":{}})", "second")),
            R"({"ok":true,"value":null})");

  // Each reply was awaited before the next call, so the changes are in call order and the list is
  // complete.
  auto changes = shell_->changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].what, "keep above");
  EXPECT_EQ(changes[1].what, "keep normal");
  EXPECT_EQ(changes[2].what, "close");
  EXPECT_EQ(changes[0].label, "main");
  EXPECT_EQ(changes[2].label, "second");
  // The test thread dispatched all three, so a different caller shows that the handler ran
  // elsewhere.
  for (const auto& change : changes) EXPECT_NE(change.caller, std::this_thread::get_id());
}

TEST_F(CommandRouterTest, ShellErrorReachesThePageAsText) {
  shell_->fail_with("Window main not found");
  EXPECT_EQ(reply_of(call(R"({"command":"set_always_on_top","args":{"enabled":true}})")),
            R"({"ok":false,"error":"Window main not found"})");
  EXPECT_EQ(reply_of(call(R"({"command":"close_window"})")),
            R"({"ok":false,"error":"Window main not found"})");
}

TEST_F(CommandRouterTest, ManyCallsAtOnceEachGetTheirOwnAnswer) {
  std::vector<std::future<Answer>> answers;
  for (int i = 0; i < 200; ++i) {
    // Even calls return the state object and odd ones null, so a swapped answer shows: answer 0
    // must not be null, answer 3 must be.
    answers.push_back(call(i % 2 == 0
                               ? R"({"command":"get_state"})"
                               : R"({"command":"set_always_on_top","args":{"enabled":true}})"));
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    Answer a = wait(answers[i]);
    ASSERT_TRUE(a.outcome.ok()) << a.outcome.error().message;
    EXPECT_EQ(a.outcome.value().is_null(), i % 2 == 1);
  }
}

TEST(CommandRouterBeforeSetup, AnswersThatTheApplicationIsStarting) {
  runtime::Runtime runtime{1};
  auto shell = std::make_shared<FakeShell>();
  CommandRouter router(runtime.executor(), shell);
  // A plain local is enough, without a promise: the answer arrives inside dispatch(), before it
  // returns, so the next check does not wait.
  std::optional<CommandOutcome> outcome;
  router.dispatch(Invocation{"get_state"}, "main",
                  [&](CommandOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(reply_envelope(*outcome),
            R"({"ok":false,"error":"The application is still starting"})");
}

}  // namespace
}  // namespace quelmir::app
