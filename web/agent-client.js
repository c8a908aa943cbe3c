// The web application's client for the desktop agent on 127.0.0.1. One dependency-free module.
//
// Every call is a plain GET with no custom header, so the browser sends it without asking first
// and adds the page's Origin, which the agent checks. Every function resolves to a result,
// {ok: true, value} or {ok: false, error: {kind, message, ...}}, and never rejects.

const DEFAULTS = Object.freeze({
  address: 'http://127.0.0.1:42950',
  protocol: 'brelko',
  // A running agent answers in milliseconds.
  timeoutMs: 2000,
  // Opening waits on the system's launcher, which a first launch under the system's checks slows.
  openTimeoutMs: 30000,
  // While the browser asks the user for loopback access, the request waits on the answer.
  promptTimeoutMs: 60000,
  openExternal: (url) => window.location.assign(url),
});

// Chromium's names for the permission, newest first: `loopback-network` is the loopback half of
// the earlier `local-network-access`.
const LOOPBACK_PERMISSIONS = ['loopback-network', 'local-network-access'];

/** The state of the browser's permission to reach loopback addresses, or 'unsupported'. */
export async function loopbackPermission() {
  const permissions = globalThis.navigator && navigator.permissions;
  if (!permissions || typeof permissions.query !== 'function') return 'unsupported';
  for (const name of LOOPBACK_PERMISSIONS) {
    try {
      return (await permissions.query({name})).state;
    } catch {
      // A name this browser does not know: try the next.
    }
  }
  return 'unsupported';
}

function failure(kind, message, extra = {}) {
  return {ok: false, error: {kind, message, ...extra}};
}

// A page on loopback itself (development) meets no check on its requests to loopback, though
// the permission reads 'prompt' there.
function pageOnLoopback() {
  const host = globalThis.location ? location.hostname : '';
  return host === 'localhost' || host.endsWith('.localhost') || host === '[::1]' ||
      /^127\.\d+\.\d+\.\d+$/.test(host);
}

// Whether the browser may be asking the user now, which a request then waits on.
const asking = (permission) => permission === 'prompt' && !pageOnLoopback();

// Why a request that got no answer got none, as far as the browser lets a page tell.
async function unanswered(error) {
  const permission = await loopbackPermission();
  const base = {permission, cause: String(error && error.message ? error.message : error)};
  if (permission === 'denied') {
    return failure('not-allowed-by-browser',
        'The browser does not allow this site to reach apps on this device.', base);
  }
  if (asking(permission)) {
    // The browser stops the request while the permission is still to be given, and a refused
    // connection fails the same way: it does not say which it was.
    return failure('unreachable',
        'The app agent is not running, or the browser has not been allowed to reach it.', base);
  }
  return failure('not-running', 'The app agent is not running.', base);
}

async function call(options, path, query, timeoutMs, isAnswer) {
  let url;
  try {
    url = new URL(path, options.address);
  } catch (error) {
    return failure('bad-address', `The agent's address is not a URL: ${options.address}`);
  }
  for (const [name, value] of Object.entries(query)) url.searchParams.set(name, value);

  const permission = await loopbackPermission();
  const controller = new AbortController();
  const limit = asking(permission) ? Math.max(timeoutMs, options.promptTimeoutMs) : timeoutMs;
  const timer = setTimeout(() => controller.abort(), limit);
  try {
    let response;
    try {
      response = await fetch(url.href, {signal: controller.signal});
    } catch (error) {
      if (controller.signal.aborted) {
        return failure('timed-out', `The app agent did not answer within ${limit} ms.`,
            {permission});
      }
      return await unanswered(error);
    }
    let text;
    try {
      text = await response.text();
    } catch (error) {
      return failure(controller.signal.aborted ? 'timed-out' : 'unexpected-answer',
          'The app agent\'s answer was cut short.', {status: response.status});
    }
    if (response.status === 403) {
      return failure('refused-by-agent',
          'The app agent does not accept requests from this site.', {status: 403});
    }
    let body;
    try {
      body = response.status === 200 ? JSON.parse(text) : undefined;
    } catch {
      body = undefined;
    }
    if (body === undefined || !isAnswer(body)) {
      return failure('unexpected-answer',
          `The app agent answered ${path} with status ${response.status}.`,
          {status: response.status});
    }
    return {ok: true, value: body};
  } finally {
    clearTimeout(timer);
  }
}

const hasBoolean = (name) => (body) => typeof body === 'object' && body !== null &&
    typeof body[name] === 'boolean';

function valueOf(result, take) {
  return result.ok ? {ok: true, value: take(result.value)} : result;
}

// The kinds of failure after which the agent did not get the request.
const NOT_REACHED = new Set(['not-running', 'not-allowed-by-browser', 'unreachable']);

/** A client for the agent; `options` override the defaults above. */
export function createAgentClient(options = {}) {
  // An option given as undefined keeps its default.
  const given = Object.entries(options).filter(([, value]) => value !== undefined);
  const settings = {...DEFAULTS, ...Object.fromEntries(given)};
  const short = settings.timeoutMs;
  const get = (path, query, isAnswer, timeoutMs = short) =>
    call(settings, path, query, timeoutMs, isAnswer);
  const succeeded = (path) => async () =>
    valueOf(await get(path, {}, hasBoolean('success')), (body) => body.success);

  return Object.freeze({
    /** Whether the agent answers this site: the value is the loopback permission's state. */
    async status() {
      // `/can-open` without a user is the cheapest call that still checks the Origin.
      const result = await get('/can-open', {}, hasBoolean('canOpen'));
      return result.ok ? {ok: true, value: {permission: await loopbackPermission()}} : result;
    },

    async canOpen(userId) {
      return valueOf(await get('/can-open', {user_id: userId}, hasBoolean('canOpen')),
          (body) => body.canOpen);
    },

    /**
     * Opens the desktop application at `<protocol>://<path>` through the agent. When the
     * request cannot reach the agent, hands that URL to the browser instead.
     */
    async openUrl(userId, path) {
      const result = await get('/open-url', {path, user_id: userId}, hasBoolean('opened'),
          settings.openTimeoutMs);
      if (result.ok) return {ok: true, value: {by: 'agent', opened: result.value.opened}};
      if (!NOT_REACHED.has(result.error.kind)) return result;
      const url = `${settings.protocol}://${path}`;
      try {
        settings.openExternal(url);
      } catch (error) {
        return failure('not-opened', `The browser could not open ${url}.`,
            {cause: String(error), reason: result.error});
      }
      return {ok: true, value: {by: 'browser', url, reason: result.error}};
    },

    async healthCheck() {
      const isHealth = (body) => hasBoolean('healthy')(body) &&
          hasBoolean('autostartEnabled')(body) && typeof body.currentVersion === 'string';
      return get('/health-check', {}, isHealth);
    },

    enableAutostart: succeeded('/enable-autostart'),
    disableAutostart: succeeded('/disable-autostart'),
    shutdown: succeeded('/shutdown'),
  });
}
