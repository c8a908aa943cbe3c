// How a page uses the client; type-checked by the test suite against agent-client.d.ts.
import { createAgentClient, loopbackPermission, type AgentError } from './agent-client.js';

const agent = createAgentClient({ timeoutMs: 1500 });

function explain(error: AgentError): string {
  switch (error.kind) {
    case 'not-running':
      return 'Start Brelko on this computer.';
    case 'not-allowed-by-browser':
      return 'Allow this site to connect to apps on this device in the browser\'s site settings.';
    case 'unreachable':
      return 'Start Brelko, and allow this site to connect to apps on this device when asked.';
    default:
      return error.message;
  }
}

export async function openProject(userId: string, project: string): Promise<string> {
  const permission = await loopbackPermission();
  const canOpen = await agent.canOpen(userId);
  if (!canOpen.ok) return `${explain(canOpen.error)} (${permission})`;
  if (!canOpen.value) return 'Brelko is not set up for this account on this computer.';
  const opened = await agent.openUrl(userId, `project/${encodeURIComponent(project)}`);
  if (!opened.ok) return explain(opened.error);
  return opened.value.by === 'agent'
    ? (opened.value.opened ? 'Opened in Brelko.' : 'Brelko could not be opened.')
    : `Asked the browser to open ${opened.value.url}: ${explain(opened.value.reason)}`;
}

export async function settings(): Promise<string> {
  const health = await agent.healthCheck();
  if (!health.ok) return explain(health.error);
  const switched = health.value.autostartEnabled
    ? await agent.disableAutostart()
    : await agent.enableAutostart();
  const status = await agent.status();
  const stopped = await agent.shutdown();
  return `${health.value.currentVersion} ${switched.ok && switched.value} ` +
    `${status.ok ? status.value.permission : status.error.kind} ${stopped.ok}`;
}
