// Form fields of the spool editor: the label above its input, id and name after the field.

function numberText(value) {
  return typeof value === 'number' && Number.isNaN(value) ? '' : (value ?? '')
}

export function TextField({ name, label, form, onChange, className = 'form-group', ...inputProps }) {
  return (
    <div className={className}>
      <label htmlFor={name}>{label}</label>
      <input
        id={name}
        name={name}
        type="text"
        value={form[name] ?? ''}
        onChange={onChange}
        {...inputProps}
      />
    </div>
  )
}

export function NumberField({ name, label, form, onChange, step }) {
  return (
    <div className="form-group">
      <label htmlFor={name}>{label}</label>
      <input
        id={name}
        name={name}
        type="number"
        step={step}
        value={numberText(form[name])}
        onChange={onChange}
      />
    </div>
  )
}

export function DateField({ name, label, form, onChange }) {
  return (
    <div className="form-group">
      <label htmlFor={name}>{label}</label>
      <input id={name} name={name} type="date" value={form[name] ?? ''} onChange={onChange} />
    </div>
  )
}
