const OPTIONS = [
  { refill: false, icon: '🧵', text: 'Spule' },
  { refill: true, icon: '♻️', text: 'Refill' },
]

export function SpoolTypeToggle({ isRefill, onChange }) {
  return (
    <div className="spooltype-toggle" role="group" aria-label="Spulentyp">
      {OPTIONS.map((option) => {
        const active = option.refill === isRefill
        return (
          <button
            key={option.text}
            type="button"
            className={active ? 'spooltype-option is-active' : 'spooltype-option'}
            aria-pressed={active}
            onClick={() => onChange(option.refill)}
          >
            <span className="spooltype-icon" aria-hidden="true">
              {option.icon}
            </span>
            <span className="spooltype-text">{option.text}</span>
            <span className="spooltype-check" aria-hidden="true">
              ✓
            </span>
          </button>
        )
      })}
    </div>
  )
}
