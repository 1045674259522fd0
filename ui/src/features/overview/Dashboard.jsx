import { useEffect, useState } from 'react'
import { invoke } from '../../lib/bridge'

// Below this many grams left a spool counts as nearly empty.
const NEARLY_EMPTY_GRAMS = 50

export function Dashboard({ onNavigate, spoolsVersion }) {
  const [spoolCount, setSpoolCount] = useState(0)
  const [nearlyEmptyCount, setNearlyEmptyCount] = useState(0)

  useEffect(() => {
    let active = true
    invoke('get_spools', {})
      .then((spools) => {
        if (!active) return
        setSpoolCount(spools.length)
        setNearlyEmptyCount(
          spools.filter((spool) => spool.weight_remaining < NEARLY_EMPTY_GRAMS).length,
        )
      })
      .catch((error) => console.error('Fehler beim Laden der Dashboard-Daten:', error))
    return () => {
      active = false
    }
  }, [spoolsVersion])

  const muted = { color: 'var(--text-muted)', fontSize: '0.9rem' }

  return (
    <div className="dashboard-grid">
      <div
        className="card"
        style={{ cursor: 'pointer' }}
        title="Zur Materialverwaltung wechseln"
        onClick={() => onNavigate('material')}
      >
        <h3>Bestand (Spulen)</h3>
        <div className="big-number">{spoolCount}</div>
        <div style={muted}>{`Davon ${nearlyEmptyCount} fast leer`}</div>
      </div>
      <div className="card">
        <h3>Aktueller Druck</h3>
        <div className="status-indicator">
          <span className="status-dot idle" />
          <span className="status-text">Leerlauf</span>
        </div>
        <div style={{ ...muted, marginTop: '1rem' }}>Drucker bereit</div>
      </div>
      <div className="card card-full-width" style={{ opacity: 0.5 }}>
        <h3>Statistik (Demo)</h3>
        <div style={{ marginTop: '0.5rem' }}>Keine Daten</div>
      </div>
    </div>
  )
}
