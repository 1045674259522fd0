import { beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge } from '../test/fakeBridge'
import { defaultSettings, loadSettings, saveSettings } from './settings'

const DEFAULT_TEXT = JSON.stringify(defaultSettings, null, 2)

describe('loadSettings', () => {
  let alertSpy
  beforeEach(() => {
    alertSpy = vi.spyOn(window, 'alert').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })

  it('creates the folder and the file with the defaults when the file is missing', async () => {
    const host = installFakeBridge()
    const settings = await loadSettings()
    expect(settings).toEqual(defaultSettings)
    expect(host.callsOf('plugin:fs|mkdir')[0].args).toEqual({
      path: '',
      options: { baseDir: 15, recursive: true },
    })
    const write = host.callsOf('plugin:fs|write_text_file')[0]
    expect(write.options).toEqual({
      headers: { path: 'settings.json', options: '{"baseDir":15}' },
    })
    expect(host.files.get('settings.json')).toBe(DEFAULT_TEXT)
    expect(DEFAULT_TEXT.startsWith('{\n  "tables": {\n    "material": {')).toBe(true)
    expect(DEFAULT_TEXT.endsWith('}')).toBe(true)
    expect(alertSpy).not.toHaveBeenCalled()
  })

  it('still writes the defaults when creating the folder fails', async () => {
    const host = installFakeBridge({ commands: { 'plugin:fs|mkdir': () => { throw 'exists' } } })
    await loadSettings()
    expect(host.files.get('settings.json')).toBe(DEFAULT_TEXT)
    expect(alertSpy).not.toHaveBeenCalled()
  })

  it('merges the file over the defaults at every level and keeps unknown keys', async () => {
    const stored = {
      version: 2,
      tables: {
        other: { x: 1 },
        material: { density: 'compact', visibleColumns: { location: false, label: false } },
      },
    }
    const host = installFakeBridge({ files: { 'settings.json': JSON.stringify(stored) } })
    const settings = await loadSettings()
    expect(settings).toEqual({
      tables: {
        material: {
          visibleColumns: { ...defaultSettings.tables.material.visibleColumns, location: false, label: false },
          density: 'compact',
        },
        other: { x: 1 },
      },
      version: 2,
    })
    expect(host.callsOf('plugin:fs|write_text_file')).toHaveLength(0)
  })

  it('keeps the defaults where the file lacks a level', async () => {
    installFakeBridge({ files: { 'settings.json': '{"tables":{}}' } })
    expect(await loadSettings()).toEqual(defaultSettings)
  })

  it.each([
    ['an empty file', ''],
    ['broken JSON', '{"tables": '],
    ['the value null', 'null'],
  ])('gives the defaults and alerts for %s, leaving the file alone', async (_name, text) => {
    const host = installFakeBridge({ files: { 'settings.json': text } })
    expect(await loadSettings()).toEqual(defaultSettings)
    expect(alertSpy).toHaveBeenCalledWith('SETTINGS ERROR: {}')
    expect(console.error).toHaveBeenCalledWith('Fehler beim Laden der Einstellungen:', expect.anything())
    expect(host.files.get('settings.json')).toBe(text)
  })

  it('shows a plug-in error text in quotes', async () => {
    installFakeBridge({ commands: { 'plugin:fs|exists': () => { throw 'forbidden path: x' } } })
    expect(await loadSettings()).toEqual(defaultSettings)
    expect(alertSpy).toHaveBeenCalledWith('SETTINGS ERROR: "forbidden path: x"')
  })
})

describe('saveSettings', () => {
  it('writes exactly the given document', async () => {
    const host = installFakeBridge({ files: { 'settings.json': DEFAULT_TEXT } })
    await saveSettings({ tables: { material: { visibleColumns: { label: false } } } })
    expect(host.files.get('settings.json')).toBe(
      '{\n  "tables": {\n    "material": {\n      "visibleColumns": {\n        "label": false\n      }\n    }\n  }\n}',
    )
    expect(host.callsOf('plugin:fs|mkdir')).toHaveLength(0)
  })

  it('reports a failed write', async () => {
    const alertSpy = vi.spyOn(window, 'alert').mockImplementation(() => {})
    vi.spyOn(console, 'error').mockImplementation(() => {})
    installFakeBridge({ commands: { 'plugin:fs|write_text_file': () => { throw 'disk full' } } })
    await expect(saveSettings({})).resolves.toBeUndefined()
    expect(alertSpy).toHaveBeenCalledWith('SETTINGS ERROR: "disk full"')
    expect(console.error).toHaveBeenCalledWith('Fehler beim Speichern der Einstellungen:', 'disk full')
  })
})
