// The page side of the native bridge, injected before any page script runs.
//   orderstack.invoke(command, args) -> Promise: the command's result (null when it has none),
//     or a rejection whose reason is the error text.
//   orderstack.listen(event, handler) -> calls handler(payload, feed) for every event of that name,
//     `feed` the number of the feed that sent it; returns a function that stops listening.
// Commands travel as one JSON text each and settle from the reply envelope
// {"ok": true, "value": ...} / {"ok": false, "error": "..."}. Events arrive in bursts through
// __orderstack_dispatch(burstJsonText), the text of [[event, payload, feed], ...], each handed on in
// turn.
// Events start to flow once the page's own scripts have run (DOMContentLoaded, after deferred
// scripts too): the bridge then tells the native side, which holds every event until then, so
// none is lost to a page that was still loading.
// The page's console goes to the application's log as well (the shipped viewer has no
// inspector): each console.error/warn/info/log/debug call, and any exception or rejection the
// page left uncaught, as {level, text}.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.orderstack;
  const consoleChannel = window.webkit.messageHandlers.orderstack_console;
  // The native side keeps less than this; the page need not send more.
  const CONSOLE_TEXT_LIMIT = 8192;

  const describe = (value) => {
    try {
      if (typeof value === 'string') return value;
      if (value instanceof Error) return value.stack ? `${value}\n${value.stack}` : String(value);
      const json = JSON.stringify(value);
      return json === undefined ? String(value) : json;
    } catch {
      return Object.prototype.toString.call(value);
    }
  };

  const forwardConsole = (level) => {
    const original = console[level];
    console[level] = (...args) => {
      original.apply(console, args);
      try {
        consoleChannel.postMessage({ level, text: args.map(describe).join(' ').slice(0, CONSOLE_TEXT_LIMIT) });
      } catch {
        // A console that cannot reach the log still writes where it always did.
      }
    };
  };
  for (const level of ['error', 'warn', 'info', 'log', 'debug']) forwardConsole(level);
  window.addEventListener('error', (event) => console.error('uncaught:', event.error ?? event.message));
  window.addEventListener('unhandledrejection', (event) => console.error('unhandled rejection:', event.reason));

  const listeners = new Map();

  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify({ command, args: args ?? {} });
    } catch (err) {
      return Promise.reject(String(err));
    }
    return channel.postMessage(message).then(
      (text) => {
        const reply = JSON.parse(text);
        if (!reply.ok) throw reply.error;
        return reply.value ?? null;
      },
      (err) => {
        throw String(err?.message ?? err);
      },
    );
  };

  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, []);
    const handlers = listeners.get(event);
    const entry = { handler };
    handlers.push(entry);
    return () => {
      const at = handlers.indexOf(entry);
      if (at >= 0) handlers.splice(at, 1);
    };
  };

  const dispatchOne = (event, payload, feed) => {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const { handler } of [...handlers]) {
      try {
        handler(payload, feed);
      } catch (err) {
        console.error(`listener of ${event} failed:`, err);
      }
    }
  };

  const dispatch = (burstText) => {
    for (const [event, payload, feed] of JSON.parse(burstText)) dispatchOne(event, payload, feed);
  };

  Object.defineProperty(window, 'orderstack', {
    value: Object.freeze({ invoke, listen }),
    enumerable: true,
  });
  Object.defineProperty(window, '__orderstack_dispatch', { value: dispatch });

  const announceListening = () => window.webkit.messageHandlers.orderstack_ready.postMessage('');
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', announceListening, { once: true });
  } else {
    announceListening();
  }
})();
