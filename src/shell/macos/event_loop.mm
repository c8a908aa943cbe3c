#import <AppKit/AppKit.h>
#include <unistd.h>

#include "shell/event_loop.hpp"

@interface AgentDelegate : NSObject <NSApplicationDelegate>
@property(nonatomic, assign) const std::function<void()>* onReady;
@property(nonatomic, assign) const std::function<void()>* onQuit;
@end

@implementation AgentDelegate
- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  (void)notification;
  (*self.onReady)();
}

// Logout, restart, "Quit" in Activity Monitor, a quit Apple event: the same stop as SIGTERM.
// AppKit is told to wait and is never answered: the process ends from the server's finishing
// step, with its log line and exit status, while AppKit still waits.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  (void)sender;
  (*self.onQuit)();
  return NSTerminateLater;
}
@end

namespace app_agent::shell {
namespace {

// App Nap throttles an app with no window: it coalesces timers and lowers priority, which
// stretches the stop's 2, 3 and 6 seconds, the keep-alive deadline and every answer. An activity
// held for the agent's life keeps it awake for its requests. "User initiated" is the level that
// App Nap respects; "allowing idle system sleep" leaves the Mac free to sleep when idle, which a
// background agent must never prevent. Not latency-critical: that costs battery and the agent's
// timers are seconds, not milliseconds.
void hold_off_app_nap() {
  // Retained for good (this file is built without ARC): ending the activity would let App Nap in.
  static id<NSObject> activity = [[[NSProcessInfo processInfo]
      beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                        reason:@"Answering the Brelko web application"] retain];
  (void)activity;
}

}  // namespace

void run_event_loop(const std::function<void()>& on_ready, const std::function<void()>& on_quit) {
  @autoreleasepool {
    hold_off_app_nap();
    NSApplication* application = [NSApplication sharedApplication];
    [application setActivationPolicy:NSApplicationActivationPolicyAccessory];
    // Never released: the application keeps only a weak reference to its delegate, and both
    // live as long as the process.
    AgentDelegate* delegate = [[AgentDelegate alloc] init];
    delegate.onReady = &on_ready;
    delegate.onQuit = &on_quit;
    application.delegate = delegate;
    [application run];
  }
  // -[NSApplication run] returns only after -stop:, which the agent never sends.
  for (;;) pause();
}

}  // namespace app_agent::shell
