/*
 * The page's only way to the host (the native shell, or the loopback test host).
 *
 * Contract with the host. Before any page script runs, the host injects
 *
 *   window.__VELMORA__ = {
 *     invoke(cmd, args, options) -> Promise,
 *     transformCallback(fn, once) -> number,
 *     unregisterListener(event, eventId),      // optional: drops the page-side listener entry
 *   }
 *
 * invoke(cmd, args, options)
 *   cmd      a program command ("get_spools", ...) or a plug-in key "plugin:<plugin>|<command>".
 *   args     a plain object of named arguments ({} when there are none), crossed as JSON
 *            (undefined keys vanish, NaN becomes null); or, for "plugin:fs|write_text_file"
 *            only, a Uint8Array: the raw body (the file's UTF-8 bytes).
 *   options  undefined, except for the raw-body write: { headers: { path, options } } with
 *            path = encodeURIComponent(the path) and options = compact JSON of the fs options.
 *   The promise resolves with the command's JSON result and rejects with the error value
 *   itself (a plain string for command, ACL and plug-in errors; never wrapped in an Error).
 *
 * transformCallback(fn, once) registers fn and returns its numeric id; the host later calls
 *   fn(value) through that id (the page always passes once = false).
 *
 * Events: invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id })
 *   resolves with an event id; each event reaches fn as { event, id, payload }.
 *   Unlistening drops the page-side entry (unregisterListener) and then invokes
 *   "plugin:event|unlisten" with { event, eventId }.
 *
 * Plug-in commands the page sends (base folder code 15 = the application's local data folder):
 *   plugin:fs|exists          { path, options: { baseDir } }              -> boolean
 *   plugin:fs|mkdir           { path, options: { baseDir, recursive } }   -> null ("" = the base folder)
 *   plugin:fs|read_text_file  { path, options: { baseDir } }              -> bytes (ArrayBuffer,
 *                                                                            Uint8Array or number[])
 *   plugin:fs|write_text_file raw body + headers as above                  -> null
 *   plugin:dialog|ask         { message, title, kind, yesButtonLabel, noButtonLabel } -> boolean
 *   plugin:event|listen / plugin:event|unlisten as above
 */

export const BaseDirectory = Object.freeze({ AppLocalData: 15 })

const MISSING_HOST = 'Velmora host bridge not available'

function host() {
  const bridge = typeof window !== 'undefined' ? window.__VELMORA__ : undefined
  if (!bridge || typeof bridge.invoke !== 'function') throw MISSING_HOST
  return bridge
}

export function invoke(cmd, args = {}, options) {
  try {
    return Promise.resolve(host().invoke(cmd, args, options))
  } catch (error) {
    return Promise.reject(error)
  }
}

export function transformCallback(callback, once = false) {
  return host().transformCallback(callback, once)
}

export async function listen(event, handler) {
  const callbackId = transformCallback(handler, false)
  const eventId = await invoke('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: callbackId,
  })
  return async () => {
    const bridge = window.__VELMORA__
    if (bridge && typeof bridge.unregisterListener === 'function') {
      bridge.unregisterListener(event, eventId)
    }
    await invoke('plugin:event|unlisten', { event, eventId })
  }
}

// options: a title text, or { title, kind, okLabel, cancelLabel }.
export function ask(message, options = {}) {
  const opts = typeof options === 'string' ? { title: options } : options
  return invoke('plugin:dialog|ask', {
    message,
    title: opts.title,
    kind: opts.kind,
    yesButtonLabel: opts.okLabel,
    noButtonLabel: opts.cancelLabel,
  })
}

export function exists(path, { baseDir }) {
  return invoke('plugin:fs|exists', { path, options: { baseDir } })
}

export function mkdir(path, { baseDir, recursive }) {
  return invoke('plugin:fs|mkdir', { path, options: { baseDir, recursive } })
}

// Checks by tag rather than instanceof, so buffers made by another realm count too.
function toBytes(result) {
  if (ArrayBuffer.isView(result)) {
    return new Uint8Array(result.buffer, result.byteOffset, result.byteLength)
  }
  if (Object.prototype.toString.call(result) === '[object ArrayBuffer]') {
    return new Uint8Array(result)
  }
  return Uint8Array.from(result)
}

export async function readTextFile(path, { baseDir }) {
  const result = await invoke('plugin:fs|read_text_file', { path, options: { baseDir } })
  if (typeof result === 'string') return result
  return new TextDecoder('utf-8').decode(toBytes(result))
}

export function writeTextFile(path, text, options) {
  return invoke('plugin:fs|write_text_file', new TextEncoder().encode(text), {
    headers: {
      path: encodeURIComponent(path),
      options: JSON.stringify(options),
    },
  })
}
