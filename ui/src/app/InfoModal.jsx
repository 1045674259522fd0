// The info window, which the user can drag around by any point of it except its button.
export function InfoModal({ offset, dragging, onDragStart, onDrag, onDragEnd, onClose }) {
  return (
    <div
      className="modal-overlay"
      onMouseMove={(event) => {
        if (!dragging) return
        event.preventDefault()
        onDrag(event.clientX, event.clientY)
      }}
      onMouseUp={onDragEnd}
      onMouseLeave={onDragEnd}
    >
      <div
        className="modal-window"
        role="dialog"
        aria-label="Info"
        style={{
          position: 'absolute',
          top: '50%',
          left: '50%',
          transform: `translate(calc(-50% + ${offset.x}px), calc(-50% + ${offset.y}px))`,
          cursor: dragging ? 'grabbing' : 'grab',
        }}
        onMouseDown={(event) => onDragStart(event.clientX, event.clientY)}
      >
        <h2 style={{ marginTop: 0 }}>Info</h2>
        <p>Velmora</p>
        <p>Version: 0.1.0</p>
        <button
          type="button"
          className="modal-close-btn"
          onMouseDown={(event) => event.stopPropagation()}
          onClick={onClose}
        >
          Schließen
        </button>
      </div>
    </div>
  )
}
