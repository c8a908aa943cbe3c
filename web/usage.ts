// How a page uses the client; type-checked by the test suite against agent-client.d.ts.
import { createAgentClient, type AgentError } from './agent-client.js';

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
      return `${error.message} (${error.permission ?? 'no permission'})`;
  }
}

export async function openProject(userId: string, project: string): Promise<string> {
  const canOpen = await agent.canOpen(userId);
  if (!canOpen.ok) return explain(canOpen.error);
  if (!canOpen.value) return 'Brelko is not set up for this account on this computer.';
  // Encoded here, so that the agent and the browser's fallback hand on the same URL.
  const opened = await agent.openUrl(userId, `project/${encodeURIComponent(project)}`);
  if (!opened.ok) return explain(opened.error);
  return opened.value.by === 'agent'
    ? (opened.value.opened ? 'Opened in Brelko.' : 'Brelko could not be opened.')
    : `Asked the browser to open ${opened.value.url}: ${explain(opened.value.reason)}`;
}

export async function startAtLogin(on: boolean): Promise<string> {
  const health = await agent.healthCheck();
  if (!health.ok) return explain(health.error);
  if (health.value.autostartEnabled === on) return `Already so (${health.value.currentVersion}).`;
  const switched = on ? await agent.enableAutostart() : await agent.disableAutostart();
  return switched.ok ? (switched.value ? 'Done.' : 'Not switched.') : explain(switched.error);
}

export async function stopAgent(): Promise<boolean> {
  const status = await agent.status();
  if (!status.ok) return status.error.kind === 'not-running';
  const stopped = await agent.shutdown();
  return stopped.ok && stopped.value;
}
