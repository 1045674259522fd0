import { useEffect, useState } from 'react'
import { SpoolEditor } from '../components/SpoolEditor/SpoolEditor'
import { Dashboard } from '../features/overview/Dashboard'
import { MaterialPage } from '../features/material/MaterialPage'
import { SettingsPage } from '../features/settings/SettingsPage'
import { invoke, listen } from '../lib/bridge'
import { wrapTabAtEnds } from '../lib/tabWrap'
import { formToSpool } from '../utils/spoolForm'
import { InfoModal } from './InfoModal'
import { NewMenu } from './NewMenu'
import { LogPage, PrintsPage, ProjectsPage } from './PlaceholderPages'
import { pagesWithNewMenu } from './pages'
import { Sidebar } from './Sidebar'

const ORIGIN = { x: 0, y: 0 }

export function AppShell() {
  const [currentPage, setCurrentPage] = useState('overview')
  const [spoolsVersion, setSpoolsVersion] = useState(0)
  const [infoOpen, setInfoOpen] = useState(false)
  const [dragging, setDragging] = useState(false)
  const [offset, setOffset] = useState(ORIGIN)
  const [dragStart, setDragStart] = useState(ORIGIN)
  const [menuOpen, setMenuOpen] = useState(false)
  const [editorOpen, setEditorOpen] = useState(false)

  useEffect(() => {
    let unmounted = false
    let unlisten = null
    const stop = (fn) => fn().catch(() => {})
    listen('menu-event', (event) => {
      if (event?.payload === 'info') {
        setOffset(ORIGIN)
        setInfoOpen(true)
      }
    })
      .then((fn) => {
        if (unmounted) stop(fn)
        else unlisten = fn
      })
      .catch(() => {
        // Without the event the info window simply stays closed.
      })
    return () => {
      unmounted = true
      if (unlisten) stop(unlisten)
    }
  }, [])

  useEffect(() => {
    window.addEventListener('keydown', wrapTabAtEnds)
    return () => window.removeEventListener('keydown', wrapTabAtEnds)
  }, [])

  async function saveNewSpool(form) {
    const spool = formToSpool(form, null)
    try {
      await invoke('save_spool', { spool })
      setEditorOpen(false)
      setSpoolsVersion((version) => version + 1)
    } catch (error) {
      console.error('Fehler beim Speichern:', error)
      window.alert('Fehler beim Speichern: ' + JSON.stringify(error))
    }
  }

  function renderPage() {
    switch (currentPage) {
      case 'overview':
        return <Dashboard onNavigate={setCurrentPage} spoolsVersion={spoolsVersion} />
      case 'material':
        return <MaterialPage />
      case 'prints':
        return <PrintsPage />
      case 'projects':
        return <ProjectsPage />
      case 'log':
        return <LogPage />
      case 'settings':
        return <SettingsPage />
      default:
        return null
    }
  }

  return (
    <div className="app-shell">
      {infoOpen && (
        <InfoModal
          offset={offset}
          dragging={dragging}
          onDragStart={(x, y) => {
            setDragging(true)
            setDragStart({ x: x - offset.x, y: y - offset.y })
          }}
          onDrag={(x, y) => setOffset({ x: x - dragStart.x, y: y - dragStart.y })}
          onDragEnd={() => setDragging(false)}
          onClose={() => {
            setInfoOpen(false)
            setDragging(false)
          }}
        />
      )}
      <SpoolEditor
        isOpen={editorOpen}
        onClose={() => setEditorOpen(false)}
        onSave={saveNewSpool}
        spoolToEdit={null}
      />
      <Sidebar currentPage={currentPage} onNavigate={setCurrentPage} />
      <main className="main-area">
        <header className="top-header">
          {pagesWithNewMenu.includes(currentPage) && (
            <NewMenu
              isOpen={menuOpen}
              onToggle={() => setMenuOpen((open) => !open)}
              onClose={() => setMenuOpen(false)}
              onNewSpool={() => {
                setMenuOpen(false)
                setEditorOpen(true)
              }}
              onNewPrint={() => {
                setMenuOpen(false)
                setCurrentPage('prints')
              }}
            />
          )}
        </header>
        <div className="page-content">{renderPage()}</div>
      </main>
    </div>
  )
}
