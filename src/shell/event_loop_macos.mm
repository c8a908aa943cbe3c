#import <AppKit/AppKit.h>
#include <unistd.h>

#include "shell/event_loop.hpp"

@interface AgentDelegate : NSObject <NSApplicationDelegate>
@property(nonatomic, assign) const std::function<void()>* onReady;
@end

@implementation AgentDelegate
- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  (void)notification;
  (*self.onReady)();
}
@end

namespace app_agent::shell {

void run_event_loop(const std::function<void()>& on_ready) {
  @autoreleasepool {
    NSApplication* application = [NSApplication sharedApplication];
    [application setActivationPolicy:NSApplicationActivationPolicyAccessory];
    AgentDelegate* delegate = [[AgentDelegate alloc] init];
    delegate.onReady = &on_ready;
    application.delegate = delegate;
    [application run];
  }
  // -[NSApplication run] returns only after -stop:, which the agent never sends.
  for (;;) pause();
}

}  // namespace app_agent::shell
