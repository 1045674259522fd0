import { columnLabels, isColumnVisible } from './columns'

export function ViewMenu({ isOpen, flags, onToggleMenu, onClose, onToggleColumn }) {
  return (
    <div className="view-menu-container">
      <button type="button" className="btn-secondary btn-small" onClick={onToggleMenu}>
        👁 Ansicht
      </button>
      {isOpen && (
        <>
          <div className="menu-overlay" onClick={onClose} />
          <div className="view-dropdown">
            <div className="dropdown-title">Spalten anzeigen</div>
            {columnLabels.map((column) => (
              <label key={column.key} className="dropdown-item">
                <input
                  type="checkbox"
                  checked={isColumnVisible(flags, column.key)}
                  onChange={() => onToggleColumn(column.key)}
                />
                {column.label}
              </label>
            ))}
          </div>
        </>
      )}
    </div>
  )
}
