import { sidebarEntries } from './pages'

export function Sidebar({ currentPage, onNavigate }) {
  return (
    <aside className="sidebar" style={{ width: '200px', minWidth: '200px' }}>
      <div className="sidebar-header">Velmora</div>
      <ul className="nav-list">
        {sidebarEntries.map((entry) => (
          <li
            key={entry.id}
            className={entry.id === currentPage ? 'nav-item active' : 'nav-item'}
            onClick={() => onNavigate(entry.id)}
          >
            {entry.label}
          </li>
        ))}
      </ul>
    </aside>
  )
}
