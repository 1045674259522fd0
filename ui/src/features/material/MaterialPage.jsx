import { useCallback, useEffect, useMemo, useState } from 'react'
import { SpoolEditor } from '../../components/SpoolEditor/SpoolEditor'
import { ask, invoke } from '../../lib/bridge'
import { loadSettings, saveSettings } from '../../lib/settings'
import { useInFlight } from '../../lib/useInFlight'
import { buildGroups } from '../../utils/groups'
import { sortSpools, toggleSort } from '../../utils/sort'
import { formToSpool } from '../../utils/spoolForm'
import { initialColumnFlags, isColumnVisible, mergeColumnFlags } from './columns'
import { SpoolTable } from './SpoolTable'
import { ViewMenu } from './ViewMenu'

const INITIAL_SORT = { key: 'manufacturer', direction: 'asc' }

function alertError(prefix, error) {
  window.alert(prefix + JSON.stringify(error))
}

export function MaterialPage() {
  const [spools, setSpools] = useState([])
  const [sort, setSort] = useState(INITIAL_SORT)
  const [columnFlags, setColumnFlags] = useState(initialColumnFlags)
  const [settingsLoaded, setSettingsLoaded] = useState(false)
  const [viewMenuOpen, setViewMenuOpen] = useState(false)
  const [grouped, setGrouped] = useState(false)
  const [expandedGroups, setExpandedGroups] = useState(() => new Set())
  const [editorOpen, setEditorOpen] = useState(false)
  const [spoolToEdit, setSpoolToEdit] = useState(null)
  // One delete at a time: another click on a delete button while one is asked or running does
  // nothing.
  const [, runDelete] = useInFlight()

  const loadSpools = useCallback(async () => {
    try {
      const list = await invoke('get_spools', {})
      setSpools(Array.isArray(list) ? list : [])
    } catch (error) {
      console.error('Fehler beim Laden der Spulen:', error)
      alertError('Fehler beim Laden der Daten: ', error)
    }
  }, [])

  useEffect(() => {
    let active = true
    async function init() {
      try {
        const settings = await loadSettings()
        if (active) {
          const stored = settings?.tables?.material?.visibleColumns
          setColumnFlags((flags) => mergeColumnFlags(flags, stored))
        }
        await loadSpools()
      } catch (error) {
        console.error('Failed to init data:', error)
      } finally {
        if (active) setSettingsLoaded(true)
      }
    }
    init()
    return () => {
      active = false
    }
  }, [loadSpools])

  // The file always holds exactly the table's own flags: written once per visit after loading,
  // and again after every change.
  useEffect(() => {
    if (!settingsLoaded) return
    saveSettings({ tables: { material: { visibleColumns: columnFlags } } })
  }, [settingsLoaded, columnFlags])

  const sortedSpools = useMemo(() => sortSpools(spools, sort), [spools, sort])
  const groups = useMemo(() => (grouped ? buildGroups(sortedSpools) : []), [sortedSpools, grouped])

  function toggleColumn(key) {
    setColumnFlags((flags) => ({ ...flags, [key]: !isColumnVisible(flags, key) }))
  }

  function toggleGroup(key) {
    setExpandedGroups((current) => {
      const next = new Set(current)
      if (next.has(key)) next.delete(key)
      else next.add(key)
      return next
    })
  }

  function openEditor(spool) {
    setSpoolToEdit(spool)
    setEditorOpen(true)
  }

  function closeEditor() {
    setEditorOpen(false)
    setSpoolToEdit(null)
  }

  async function saveSpool(form) {
    const spool = formToSpool(form, spoolToEdit)
    try {
      await invoke('save_spool', { spool })
      await loadSpools()
      closeEditor()
    } catch (error) {
      console.error('Fehler beim Speichern:', error)
      alertError('Fehler beim Speichern: ', error)
    }
  }

  function deleteSpool(spool) {
    if (!spool.id) return
    runDelete(async () => {
      let confirmed
      try {
        confirmed = await ask('Möchtest du diese Spule wirklich löschen?', {
          title: 'Spule löschen',
          kind: 'warning',
        })
      } catch {
        return
      }
      if (!confirmed) return
      try {
        await invoke('delete_spool', { id: spool.id })
        await loadSpools()
      } catch (error) {
        console.error('Fehler beim Löschen:', error)
        alertError('Fehler beim Löschen: ', error)
      }
    })
  }

  return (
    <div className="material-page">
      <div className="page-header">
        <div className="header-left">
          <h1>Materialverwaltung</h1>
          <ViewMenu
            isOpen={viewMenuOpen}
            flags={columnFlags}
            onToggleMenu={() => setViewMenuOpen((open) => !open)}
            onClose={() => setViewMenuOpen(false)}
            onToggleColumn={toggleColumn}
          />
          <button
            type="button"
            className="btn-secondary btn-small material-toggle"
            aria-pressed={grouped}
            onClick={() => setGrouped((value) => !value)}
          >
            {grouped ? '☰ Liste' : '◫ Gruppieren'}
          </button>
        </div>
        <div className="header-actions">
          <button type="button" className="btn-primary" onClick={() => openEditor(null)}>
            + Neue Spule
          </button>
        </div>
      </div>
      <SpoolTable
        spools={sortedSpools}
        groups={groups}
        grouped={grouped}
        flags={columnFlags}
        sort={sort}
        expandedGroups={expandedGroups}
        onSort={(key) => setSort((current) => toggleSort(current, key))}
        onToggleGroup={toggleGroup}
        onEdit={openEditor}
        onDelete={deleteSpool}
      />
      <SpoolEditor
        isOpen={editorOpen}
        onClose={closeEditor}
        onSave={saveSpool}
        spoolToEdit={spoolToEdit}
      />
    </div>
  )
}
