import { useEffect, useRef, useState } from 'react'
import { invoke } from '../../lib/bridge'

const COPY_MESSAGE_MS = 2000

export function SettingsPage() {
  const [backupDir, setBackupDir] = useState('')
  const [status, setStatus] = useState('')
  const [busy, setBusy] = useState(false)
  const busyRef = useRef(false)
  const timers = useRef([])

  useEffect(() => {
    let active = true
    invoke('get_backup_dir_path', {})
      .then((path) => {
        if (active) setBackupDir(path)
      })
      .catch((error) => console.error('Fehler beim Laden des Backup-Pfads:', error))
    return () => {
      active = false
      timers.current.forEach(clearTimeout)
    }
  }, [])

  async function createBackup() {
    if (busyRef.current) return
    busyRef.current = true
    setBusy(true)
    setStatus('')
    try {
      const name = await invoke('create_manual_backup', {})
      setStatus('✅ Backup erstellt: ' + name)
    } catch (error) {
      setStatus('❌ Fehler: ' + error)
    } finally {
      busyRef.current = false
      setBusy(false)
    }
  }

  function copyPath() {
    if (!backupDir) return
    try {
      navigator.clipboard?.writeText(backupDir)?.catch(() => {})
    } catch {
      // The clipboard is a convenience; its failure is not reported.
    }
    setStatus('📋 Pfad in Zwischenablage kopiert')
    // Each copy clears the message two seconds later, whatever it shows by then.
    timers.current.push(setTimeout(() => setStatus(''), COPY_MESSAGE_MS))
  }

  return (
    <div className="settings-page">
      <h1>Einstellungen</h1>
      <p>Hier kannst du Velmora konfigurieren.</p>
      <div className="settings-section">
        <h2>🗄️ Datenbank-Backup</h2>
        <p>
          Automatische Backups werden bei Datenbank-Migrationen erstellt.
          <br />
          Die letzten 5 Backups werden aufbewahrt.
        </p>
        <div className="backup-controls">
          <button type="button" className="btn-primary" disabled={busy} onClick={createBackup}>
            {busy ? 'Erstelle Backup...' : 'Backup jetzt erstellen'}
          </button>
          {status && <div className="backup-status">{status}</div>}
        </div>
        {backupDir && (
          <div className="backup-path-section">
            <label>Backup-Verzeichnis:</label>
            <div className="backup-path-display">
              <code className="backup-path">{backupDir}</code>
              <button
                type="button"
                className="btn-secondary"
                title="Pfad kopieren"
                onClick={copyPath}
              >
                📋 Kopieren
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  )
}
