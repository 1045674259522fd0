export function NewMenu({ isOpen, onToggle, onClose, onNewSpool, onNewPrint }) {
  return (
    <div className="dropdown-container">
      <button
        type="button"
        className="btn-primary"
        style={{ display: 'flex', alignItems: 'center', gap: '6px' }}
        onClick={onToggle}
      >
        {'+ Neu '}
        <span style={{ fontSize: '0.8em' }}>▼</span>
      </button>
      {isOpen && (
        <>
          <div className="menu-overlay" onClick={onClose} />
          <div className="dropdown-menu">
            <button type="button" className="dropdown-item" onClick={onNewSpool}>
              Neue Spule
            </button>
            <button type="button" className="dropdown-item" onClick={onNewPrint}>
              Neuer Druck
            </button>
          </div>
        </>
      )}
    </div>
  )
}
