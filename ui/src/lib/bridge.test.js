import { describe, expect, it } from 'vitest'
import { installFakeBridge } from '../test/fakeBridge'
import { ask, invoke, listen, readTextFile, writeTextFile } from './bridge'

describe('bridge', () => {
  it('rejects with the error value itself', async () => {
    installFakeBridge()
    await expect(invoke('nope', {})).rejects.toBe('Command nope not found')
  })

  it('rejects when no host is there', async () => {
    await expect(invoke('get_spools', {})).rejects.toBe('Velmora host bridge not available')
  })

  it('listens and unlistens through the event plug-in', async () => {
    const host = installFakeBridge()
    const seen = []
    const unlisten = await listen('menu-event', (event) => seen.push(event.payload))
    const listenCall = host.callsOf('plugin:event|listen')[0]
    expect(listenCall.args).toEqual({ event: 'menu-event', target: { kind: 'Any' }, handler: expect.any(Number) })
    expect(host.bridge.transformCallback).toHaveBeenCalledWith(expect.any(Function), false)
    host.emit('menu-event', 'info')
    expect(seen).toEqual(['info'])
    await unlisten()
    const eventId = host.bridge.unregisterListener.mock.calls[0][1]
    expect(host.bridge.unregisterListener).toHaveBeenCalledWith('menu-event', eventId)
    expect(host.callsOf('plugin:event|unlisten')[0].args).toEqual({ event: 'menu-event', eventId })
    expect(host.listenerCount()).toBe(0)
  })

  it('passes a title or an options object to the question', async () => {
    const host = installFakeBridge()
    await ask('Sicher?', 'Titel')
    await ask('Sicher?', { title: 'T', kind: 'warning', okLabel: 'Ja', cancelLabel: 'Nein' })
    expect(host.callsOf('plugin:dialog|ask').map((call) => call.args)).toEqual([
      { message: 'Sicher?', title: 'Titel' },
      { message: 'Sicher?', title: 'T', kind: 'warning', yesButtonLabel: 'Ja', noButtonLabel: 'Nein' },
    ])
  })

  it('writes the UTF-8 bytes as raw body with the path and options as headers', async () => {
    const host = installFakeBridge()
    await writeTextFile('a b/ü.json', 'Grün', { baseDir: 15 })
    const call = host.callsOf('plugin:fs|write_text_file')[0]
    expect(Array.from(call.args)).toEqual([0x47, 0x72, 0xc3, 0xbc, 0x6e])
    expect(call.options).toEqual({ headers: { path: 'a%20b%2F%C3%BC.json', options: '{"baseDir":15}' } })
    expect(host.files.get('a b/ü.json')).toBe('Grün')
  })

  it.each([
    ['a number array', (bytes) => Array.from(bytes)],
    ['an ArrayBuffer', (bytes) => bytes.buffer],
    ['a Uint8Array', (bytes) => bytes],
  ])('decodes file bytes given as %s', async (_name, shape) => {
    const bytes = new TextEncoder().encode('{"ä":1}')
    installFakeBridge()
    window.__VELMORA__.invoke = async () => shape(bytes)
    expect(await readTextFile('settings.json', { baseDir: 15 })).toBe('{"ä":1}')
  })
})
