// The page side of the bridge, injected before the page's own scripts. The host puts its settings
// in window.__VELMORA_HOST__ just before this script: the transport ("webkit" or "http") and the
// table of the webview's own shortcut keys to keep from firing.
(() => {
  'use strict';
  const host = window.__VELMORA_HOST__;
  try {
    delete window.__VELMORA_HOST__;
  } catch (_) {
    /* not configurable: leave it */
  }
  if (!host || window.__VELMORA__) return;

  // Listeners of this page are filed under this token, so a reload leaves no stale ones behind.
  const page = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;

  const send =
    host.transport === 'webkit'
      ? (text) => window.webkit.messageHandlers.velmora.postMessage(text)
      : (text) =>
          fetch('/__velmora/invoke', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: text,
          }).then((response) => response.text());

  const callbacks = new Map();
  let nextCallback = 1;

  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: Boolean(once) });
    return id;
  }

  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try {
      entry.fn(value);
    } catch (error) {
      console.error(error);
    }
  }

  // event name -> Map(event id -> callback id)
  const listeners = new Map();

  function unregisterListener(event, eventId) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    const callback = forEvent.get(eventId);
    forEvent.delete(eventId);
    if (callback !== undefined) callbacks.delete(callback);
  }

  function toBase64(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function headersObject(headers) {
    const out = {};
    if (!headers) return out;
    if (typeof Headers !== 'undefined' && headers instanceof Headers) {
      headers.forEach((value, key) => {
        out[key] = String(value);
      });
    } else {
      for (const [key, value] of Object.entries(headers)) out[key] = String(value);
    }
    return out;
  }

  function encode(cmd, args, options) {
    const request = { cmd: String(cmd), page };
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) {
      request.body = toBase64(args instanceof Uint8Array ? args : new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      request.body = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      request.args = args === undefined ? {} : args;
    }
    if (options && options.headers) request.headers = headersObject(options.headers);
    return JSON.stringify(request);
  }

  function invoke(cmd, args = {}, options) {
    return new Promise((resolve, reject) => {
      let text;
      try {
        text = encode(cmd, args, options);
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      send(text).then(
        (answer) => {
          let reply;
          try {
            reply = typeof answer === 'string' ? JSON.parse(answer) : answer;
          } catch (error) {
            reject(`invalid answer from the host: ${String(answer)}`);
            return;
          }
          for (const delivery of reply.events || []) runCallback(delivery.handler, delivery.event);
          if (reply && Object.prototype.hasOwnProperty.call(reply, 'ok')) {
            if (cmd === 'plugin:event|listen' && args && typeof reply.ok === 'number') {
              if (!listeners.has(args.event)) listeners.set(args.event, new Map());
              listeners.get(args.event).set(reply.ok, args.handler);
            }
            resolve(reply.ok);
          } else {
            reject(reply ? reply.err : 'no answer from the host');
          }
        },
        (error) => reject(String(error && error.message ? error.message : error)),
      );
    });
  }

  Object.defineProperty(window, '__VELMORA__', {
    value: Object.freeze({ invoke, transformCallback, unregisterListener, runCallback }),
    writable: false,
    configurable: false,
  });

  // The webview's own shortcut keys and context menu: only their default action is prevented,
  // the events still reach the page's handlers.
  const table = host.shortcuts || { keys: [], contextMenu: false };
  window.addEventListener(
    'keydown',
    (event) => {
      const key = String(event.key || '').toLowerCase();
      for (const listed of table.keys) {
        if (
          listed.key.toLowerCase() === key &&
          listed.alt === event.altKey &&
          listed.ctrl === event.ctrlKey &&
          listed.meta === event.metaKey &&
          listed.shift === event.shiftKey
        ) {
          event.preventDefault();
          return;
        }
      }
    },
    true,
  );
  if (table.contextMenu) {
    window.addEventListener('contextmenu', (event) => event.preventDefault(), true);
  }
})();
