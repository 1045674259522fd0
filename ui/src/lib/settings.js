import { BaseDirectory, exists, mkdir, readTextFile, writeTextFile } from './bridge'

// The page's view settings live in "settings.json" in the application's local data folder.
const SETTINGS_FILE = 'settings.json'
const FS_OPTIONS = { baseDir: BaseDirectory.AppLocalData }

export const defaultSettings = Object.freeze({
  tables: {
    material: {
      visibleColumns: {
        manufacturer: true,
        name_en: true,
        color: true,
        product_code: true,
        type: true,
        weight_remaining: true,
        stock_total: true,
        location: true,
        actions: true,
      },
    },
  },
})

export function createDefaultSettings() {
  return structuredClone(defaultSettings)
}

export function settingsToText(settings) {
  return JSON.stringify(settings, null, 2)
}

// Defaults first, then the file's keys, level by level down to the column flags; keys the
// defaults do not know are kept at every level.
export function mergeSettings(defaults, stored) {
  const tables = stored?.tables
  const material = tables?.material
  return {
    ...defaults,
    ...stored,
    tables: {
      ...defaults.tables,
      ...tables,
      material: {
        ...defaults.tables.material,
        ...material,
        visibleColumns: {
          ...defaults.tables.material.visibleColumns,
          ...material?.visibleColumns,
        },
      },
    },
  }
}

function reportError(prefix, error) {
  console.error(prefix, error)
  window.alert('SETTINGS ERROR: ' + JSON.stringify(error))
}

export async function loadSettings() {
  try {
    if (!(await exists(SETTINGS_FILE, FS_OPTIONS))) {
      try {
        await mkdir('', { ...FS_OPTIONS, recursive: true })
      } catch {
        // The folder usually exists already; the write below reports real trouble.
      }
      const defaults = createDefaultSettings()
      await writeTextFile(SETTINGS_FILE, settingsToText(defaults), FS_OPTIONS)
      return defaults
    }
    const stored = JSON.parse(await readTextFile(SETTINGS_FILE, FS_OPTIONS))
    if (stored === null) throw new TypeError('settings document is null')
    return mergeSettings(createDefaultSettings(), stored)
  } catch (error) {
    reportError('Fehler beim Laden der Einstellungen:', error)
    return createDefaultSettings()
  }
}

export async function saveSettings(settings) {
  try {
    await writeTextFile(SETTINGS_FILE, settingsToText(settings), FS_OPTIONS)
  } catch (error) {
    reportError('Fehler beim Speichern der Einstellungen:', error)
  }
}
