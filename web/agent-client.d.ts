// Types of agent-client.js.

/** The browser's permission to reach loopback addresses; 'unsupported' where it has none. */
export type LoopbackPermission = PermissionState | 'unsupported';

export type AgentErrorKind =
  /** Nothing answered, and no browser permission stood in the way. */
  | 'not-running'
  /** The browser refuses this site access to loopback addresses (the user blocked it). */
  | 'not-allowed-by-browser'
  /** No answer while the loopback permission is still to be given: the browser does not say
   *  whether it stopped the request or nothing listens. */
  | 'unreachable'
  /** The agent answered 403: this page's origin is not the web application's. */
  | 'refused-by-agent'
  /** The request was sent and no answer came in time. */
  | 'timed-out'
  /** An answer that is not the one this call expects (another status, another body). */
  | 'unexpected-answer'
  /** The `address` option is not a URL. */
  | 'bad-address'
  /** The fallback of `openUrl` threw. */
  | 'not-opened';

export interface AgentError {
  kind: AgentErrorKind;
  /** A sentence a page can show. */
  message: string;
  /** The answer's status, when there was an answer. */
  status?: number;
  /** The loopback permission's state when the request failed. */
  permission?: LoopbackPermission;
  /** What the browser reported, for a log. */
  cause?: string;
  /** For 'not-opened': why the agent was not used. */
  reason?: AgentError;
}

export type AgentResult<T> = { ok: true; value: T } | { ok: false; error: AgentError };

export interface Health {
  healthy: boolean;
  currentVersion: string;
  autostartEnabled: boolean;
}

export type OpenOutcome =
  /** The agent answered: `opened` is whether the system's launcher took the URL. */
  | { by: 'agent'; opened: boolean }
  /** The agent could not be reached, so the URL went to the browser; `reason` says why. */
  | { by: 'browser'; url: string; reason: AgentError };

export interface AgentClientOptions {
  /** The agent's origin; default 'http://127.0.0.1:42950'. */
  address?: string;
  /** The desktop application's URL scheme, for the fallback of `openUrl`; default 'brelko'. */
  protocol?: string;
  /** Time-out of a call, in ms; default 2000. */
  timeoutMs?: number;
  /** Time-out of `openUrl`, in ms; default 30000. */
  openTimeoutMs?: number;
  /** Time-out while the loopback permission is still to be given, in ms; default 60000. */
  promptTimeoutMs?: number;
  /** Hands a URL to the browser; default `url => window.location.assign(url)`. */
  openExternal?: (url: string) => void;
}

export interface AgentClient {
  /** Whether the agent answers this site. */
  status(): Promise<AgentResult<{ permission: LoopbackPermission }>>;
  /** Whether the desktop application can be opened for this user. */
  canOpen(userId: string): Promise<AgentResult<boolean>>;
  /** Opens `<protocol>://<path>`, through the browser when the agent cannot be reached. */
  openUrl(userId: string, path: string): Promise<AgentResult<OpenOutcome>>;
  healthCheck(): Promise<AgentResult<Health>>;
  /** `true` once the agent starts at login. */
  enableAutostart(): Promise<AgentResult<boolean>>;
  /** `true` once it no longer does. */
  disableAutostart(): Promise<AgentResult<boolean>>;
  /** Stops the agent. */
  shutdown(): Promise<AgentResult<boolean>>;
}

export function loopbackPermission(): Promise<LoopbackPermission>;
export function createAgentClient(options?: AgentClientOptions): AgentClient;
