import { useRef } from 'react'

export function NewMenu({ isOpen, onToggle, onClose, onNewSpool, onNewPrint }) {
  const toggle = useRef(null)
  return (
    <div className="dropdown-container">
      <button
        ref={toggle}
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
            <button
              type="button"
              className="dropdown-item"
              // The entry goes away with the menu: the editor hands the focus back to "+ Neu".
              onClick={() => {
                toggle.current?.focus({ preventScroll: true })
                onNewSpool()
              }}
            >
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
