// A stand-in for the host's injected bridge: commands answered by handlers, an in-memory
// local data folder for the fs plug-in, an event registry and a record of every call.
import { vi } from 'vitest'

const LOCAL_DATA = 15

function jsonCopy(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value))
}

export function installFakeBridge({ commands = {}, files = {}, ask = () => true } = {}) {
  const calls = []
  const callbacks = new Map()
  const listeners = new Map()
  const fileMap = new Map(Object.entries(files))
  let nextId = 1
  let folderExists = true

  function fsPath(args, options) {
    if (ArrayBuffer.isView(args)) {
      const opts = JSON.parse(options.headers.options)
      if (opts.baseDir !== LOCAL_DATA) throw 'forbidden path'
      return decodeURIComponent(options.headers.path)
    }
    if (args.options?.baseDir !== LOCAL_DATA) throw 'forbidden path'
    return args.path
  }

  const plugins = {
    'plugin:fs|exists': (args) => fileMap.has(fsPath(args)),
    'plugin:fs|mkdir': () => {
      folderExists = true
      return null
    },
    'plugin:fs|read_text_file': (args) => {
      const path = fsPath(args)
      if (!fileMap.has(path)) throw `failed to open file at path: ${path}`
      return Array.from(new TextEncoder().encode(fileMap.get(path)))
    },
    'plugin:fs|write_text_file': (args, options) => {
      const path = fsPath(args, options)
      fileMap.set(path, new TextDecoder().decode(args))
      return null
    },
    'plugin:dialog|ask': (args) => ask(args),
    'plugin:event|listen': (args) => {
      const eventId = nextId++
      listeners.set(eventId, { event: args.event, handler: args.handler })
      return eventId
    },
    'plugin:event|unlisten': (args) => {
      listeners.delete(args.eventId)
      return null
    },
  }

  const invoke = vi.fn(async (cmd, args, options) => {
    const sent = ArrayBuffer.isView(args) ? args : jsonCopy(args)
    calls.push({ cmd, args: sent, options })
    const handler = commands[cmd] ?? plugins[cmd]
    if (!handler) throw `Command ${cmd} not found`
    return jsonCopy(await handler(sent, options))
  })

  const bridge = {
    invoke,
    transformCallback: vi.fn((fn) => {
      const id = nextId++
      callbacks.set(id, fn)
      return id
    }),
    unregisterListener: vi.fn(),
  }
  window.__VELMORA__ = bridge

  return {
    bridge,
    calls,
    files: fileMap,
    get folderExists() {
      return folderExists
    },
    set folderExists(value) {
      folderExists = value
    },
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd),
    listenerCount: () => listeners.size,
    emit(event, payload) {
      for (const [id, listener] of listeners) {
        if (listener.event === event) callbacks.get(listener.handler)?.({ event, id, payload })
      }
    },
  }
}

// A Spool as the core sends it.
export function makeSpool(overrides = {}) {
  return {
    id: 1,
    manufacturer: 'Prusament',
    name_en: 'PLA #1',
    name_de: null,
    type: 'PLA',
    color: '#000000',
    color_name_en: 'Black',
    color_name_de: 'Schwarz',
    color_code: null,
    colors: [],
    diameter: 1.75,
    weight_total: 1000,
    weight_empty: 200,
    weight_remaining: 750,
    location: 'Regal 1',
    in_stock_spools: 1,
    in_stock_refills: 0,
    price: null,
    purchase_date: null,
    ...overrides,
  }
}

// A TemplateListItem as the core sends it.
export function makeTemplate(overrides = {}) {
  return {
    id: 1,
    manufacturer: 'Prusament',
    name: 'PLA Basic',
    color_name_en: 'Black',
    color_name_de: 'Schwarz',
    color: '#000000',
    color_code: '',
    colors: [],
    material: 'PLA',
    diameter: 1.75,
    empty_weight: 200,
    initial_weight: 1000,
    price: null,
    is_system: true,
    deprecated: false,
    ...overrides,
  }
}
