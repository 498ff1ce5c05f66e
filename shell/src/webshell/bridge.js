// Injected at document start into every page of the application's own origin. Defines the
// one global through which the interface layer reaches the host.
(function () {
  'use strict';
  if (window.__kolmoShell) return;
  const LABEL = __KOLMO_LABEL__;
  const ORIGIN = __KOLMO_ORIGIN__;
  // The window's token: the host answers only calls that carry it. It lives in this closure,
  // out of reach of frames inside the page.
  const TOKEN = __KOLMO_TOKEN__;
  const handler = window.webkit.messageHandlers.kolmo;
  // Present when the host's web-process extension is loaded: bytes then move through shared
  // memory instead of a request body.
  const rawPost = typeof window.__kolmoRawPost === 'function' ? window.__kolmoRawPost : null;
  const listeners = new Map();
  let nextId = 1;

  function isBytes(a) {
    return a instanceof ArrayBuffer || ArrayBuffer.isView(a);
  }
  function asUint8(a) {
    if (a instanceof Uint8Array) return a;
    if (a instanceof ArrayBuffer) return new Uint8Array(a);
    return new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
  }
  async function rawResult(token) {
    const r = await fetch(ORIGIN + '/__kolmo__/result/' + token, { headers: { 'X-Kolmo-Bridge': TOKEN } });
    if (r.status !== 200) throw new Error(await r.text());
    return new Uint8Array(await r.arrayBuffer());
  }
  function unpack(text) {
    const m = JSON.parse(text);
    if (m.error !== undefined) throw new Error(m.error);
    if (m.raw !== undefined) return rawResult(m.raw);
    return m.value;
  }

  async function invoke(cmd, args) {
    if (typeof cmd !== 'string' || cmd === '') throw new TypeError('invoke needs a command name');
    if (args !== undefined && args !== null && isBytes(args)) {
      if (rawPost) {
        return new Promise((resolve, reject) => {
          rawPost(cmd, asUint8(args), (error, value, isText) => {
            if (error !== undefined) {
              reject(new Error(error));
              return;
            }
            if (!isText) {
              resolve(value);
              return;
            }
            try {
              resolve(unpack(value));
            } catch (e) {
              reject(e);
            }
          });
        });
      }
      const r = await fetch(ORIGIN + '/__kolmo__/invoke/' + encodeURIComponent(cmd), {
        method: 'POST',
        body: asUint8(args),
        headers: { 'Content-Type': 'application/octet-stream', 'X-Kolmo-Bridge': TOKEN },
      });
      const type = r.headers.get('Content-Type') || '';
      if (type.startsWith('application/octet-stream')) {
        return new Uint8Array(await r.arrayBuffer());
      }
      return unpack(await r.text());
    }
    const text = await handler.postMessage(
      TOKEN + JSON.stringify({ cmd: cmd, args: args === undefined ? null : args }),
    );
    return unpack(text);
  }

  async function listen(event, fn) {
    if (typeof event !== 'string' || typeof fn !== 'function') {
      throw new TypeError('listen needs an event name and a function');
    }
    const id = nextId++;
    let group = listeners.get(event);
    const first = !group;
    if (first) {
      group = new Map();
      listeners.set(event, group);
    }
    group.set(id, fn);
    if (first) {
      try {
        await invoke('event:listen', { event: event });
      } catch (e) {
        group.delete(id);
        if (group.size === 0) listeners.delete(event);
        throw e;
      }
    }
    return id;
  }

  async function unlisten(event, id) {
    const group = listeners.get(event);
    if (!group || !group.delete(id)) return;
    if (group.size === 0) {
      listeners.delete(event);
      await invoke('event:unlisten', { event: event });
    }
  }

  function emit(event, payload) {
    return invoke('event:emit', { event: event, payload: payload === undefined ? null : payload });
  }
  function emit_to(target, event, payload) {
    return invoke('event:emit_to', {
      target: target,
      event: event,
      payload: payload === undefined ? null : payload,
    });
  }

  // Called by the host for every event this page listens to.
  function dispatch(event, payload) {
    const group = listeners.get(event);
    if (!group) return;
    for (const [id, fn] of Array.from(group.entries())) {
      try {
        fn({ event: event, id: id, windowLabel: LABEL, payload: payload });
      } catch (e) {
        console.error('[shell] listener of ' + event + ' failed:', e);
      }
    }
  }

  Object.defineProperty(window, '__kolmoShell', {
    value: Object.freeze({
      label: LABEL,
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      emit: emit,
      emit_to: emit_to,
      __dispatch: dispatch,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
