export function PrintsPage() {
  return (
    <div className="prints-page">
      <h1>Druckaufträge</h1>
      <p>Hier entsteht die Liste deiner aktuellen und geplanten Drucke.</p>
    </div>
  )
}

export function ProjectsPage() {
  return (
    <div className="projects-page">
      <h1>Projekte</h1>
      <p>Hier entsteht die Projektverwaltung.</p>
    </div>
  )
}

export function LogPage() {
  return (
    <div className="history-page">
      <h1>Protokoll</h1>
      <p>Hier entsteht der Verlauf deiner Aktivitäten.</p>
    </div>
  )
}
