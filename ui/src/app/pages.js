export const sidebarEntries = [
  { id: 'overview', label: 'Übersicht' },
  { id: 'material', label: 'Material' },
  { id: 'prints', label: 'Drucke' },
  { id: 'projects', label: 'Projekte' },
  { id: 'log', label: 'Protokoll' },
  { id: 'settings', label: 'Einstellungen' },
]

// The pages whose header offers the "+ Neu" menu.
export const pagesWithNewMenu = ['overview', 'prints', 'projects']
