import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react'
import { flushSync } from 'react-dom'
import { ask, invoke } from '../../lib/bridge'
import { useInFlight } from '../../lib/useInFlight'
import { refusedByStep } from '../../utils/numberStep'
import { newSpoolForm, spoolToForm } from '../../utils/spoolForm'
import { applyTemplate, replacedTemplate, templateLabel, toCustomTemplate } from '../../utils/templates'
import { ColorInputRow } from './ColorInputRow'
import { DateField, NumberField, TextField } from './fields'
import { useModalFocus } from './modalFocus'
import { SpoolTypeToggle } from './SpoolTypeToggle'
import { TemplatePicker } from './TemplatePicker'

// The number fields inside "Spezifikationen", with their steps (none: the input's default).
const SPEC_FIELDS = [
  { name: 'diameter', label: 'Durchmesser (mm)', step: '0.01' },
  { name: 'initial_weight', label: 'Füllgewicht (g)' },
  { name: 'empty_weight', label: 'Leergewicht Spule (g)' },
]

export function SpoolEditor({ isOpen, onClose, onSave, spoolToEdit }) {
  const [form, setForm] = useState(() => newSpoolForm())
  // The form as it was filled in (opening, reset, a template): a number the user has not
  // changed is not held to its field's step, so a stored 12.345 never blocks a save, while the
  // arrow keys and the spinner still step by the field's own step.
  const [filled, setFilled] = useState(form)
  const [templates, setTemplates] = useState([])
  const [pickerOpen, setPickerOpen] = useState(false)
  const [search, setSearch] = useState('')
  const [specsOpen, setSpecsOpen] = useState(false)
  const pressedOnBackdrop = useRef(false)
  const backdrop = useRef(null)
  const selectButton = useRef(null)
  // A save, a template save or a template delete runs once per click: a second click (or
  // Enter) while it is still running does nothing.
  const [saving, runSave] = useInFlight()
  const [savingTemplate, runTemplateSave] = useInFlight()
  const [, runTemplateDelete] = useInFlight()
  const isNew = !spoolToEdit

  function fill(next) {
    setForm(next)
    setFilled(next)
  }
  const changed = (name) => !Object.is(form[name], filled[name])

  const loadTemplates = useCallback(async () => {
    try {
      const list = await invoke('get_custom_templates', {})
      if (Array.isArray(list)) setTemplates(list)
    } catch (error) {
      console.error('Fehler beim Laden der Templates:', error)
    }
  }, [])

  // Every opening (and every other spool while open) starts from a fresh form with the
  // picker and the specifications closed.
  useLayoutEffect(() => {
    setPickerOpen(false)
    setSearch('')
    setSpecsOpen(false)
    if (isOpen) fill(spoolToEdit ? spoolToForm(spoolToEdit) : newSpoolForm())
  }, [isOpen, spoolToEdit])

  // The picker lies above the dialog and takes the keys while it is open.
  const topLayer = useCallback(() => {
    const root = backdrop.current
    return root?.querySelector('.template-overlay-container') ?? root?.querySelector('.modal-container')
  }, [])
  useModalFocus(isOpen, backdrop, { firstField: '.modal-body input:not([disabled])', layerOf: topLayer })

  // A closed picker hands the focus back to the button that opens it.
  const pickerWasOpen = useRef(false)
  useEffect(() => {
    if (pickerWasOpen.current && !pickerOpen) {
      const active = document.activeElement
      if (!active || active === document.body) selectButton.current?.focus()
    }
    pickerWasOpen.current = pickerOpen
  }, [pickerOpen])

  useEffect(() => {
    if (isOpen) loadTemplates()
  }, [isOpen, spoolToEdit, loadTemplates])

  // While open, Escape belongs to the editor: it closes the picker first, then the editor.
  useEffect(() => {
    if (!isOpen) return undefined
    function onKeyDown(event) {
      if (event.key !== 'Escape') return
      event.preventDefault()
      event.stopImmediatePropagation()
      if (pickerOpen) setPickerOpen(false)
      else onClose()
    }
    window.addEventListener('keydown', onKeyDown, true)
    return () => window.removeEventListener('keydown', onKeyDown, true)
  }, [isOpen, pickerOpen, onClose])

  if (!isOpen) return null

  function handleChange(event) {
    const { name, type, value } = event.target
    const stored = type === 'number' ? (value === '' ? Number.NaN : Number(value)) : value
    setForm((current) => ({ ...current, [name]: stored }))
  }

  // The browser's own check of the form, field by field in document order, except that a value
  // the user has not changed passes off its step or the date field's own check (a stored number
  // or date is saved as it is). The first field refused shows its hint, as the browser's check of
  // the whole form would.
  function refusedField(element) {
    for (const input of element.elements) {
      if (!input.willValidate || input.checkValidity()) continue
      const { validity } = input
      const onlyForm = (validity.stepMismatch || validity.customError) && !validity.badInput &&
        !validity.valueMissing && !validity.rangeOverflow && !validity.rangeUnderflow &&
        !validity.tooLong && !validity.tooShort && !validity.typeMismatch && !validity.patternMismatch
      if (onlyForm && !changed(input.name)) continue
      return input
    }
    return null
  }

  function handleSubmit(event) {
    event.preventDefault()
    const refused = refusedField(event.currentTarget)
    if (refused) {
      refused.reportValidity()
      return
    }
    runSave(() => onSave(form))
  }

  // The browser checks only the fields it shows. A changed number off its step inside the
  // collapsed specifications would pass unseen, so the section opens before the check runs.
  function revealRefusedSpecs() {
    if (specsOpen) return
    const refused = SPEC_FIELDS.some(({ name, step }) => changed(name) && refusedByStep(form[name], step))
    if (refused) flushSync(() => setSpecsOpen(true))
  }

  function resetForm() {
    fill(newSpoolForm())
    setPickerOpen(false)
    setSearch('')
    setSpecsOpen(false)
  }

  function pickTemplate(template) {
    const next = applyTemplate(form, template)
    setForm(next)
    // Numbers the template brought count as filled in; those the user typed stay checked.
    setFilled((current) => {
      const base = { ...current }
      for (const key of Object.keys(next)) if (!Object.is(next[key], form[key])) base[key] = next[key]
      return base
    })
    setPickerOpen(false)
    setSearch('')
  }

  function saveAsTemplate() {
    runTemplateSave(async () => {
      if (!form.manufacturer || !form.material) {
        window.alert('Bitte mindestens Hersteller und Material angeben.')
        return
      }
      const template = toCustomTemplate(form)
      // Saving under the names of a user template replaces it: only with the user's yes.
      const replaced = replacedTemplate(templates, template)
      if (replaced) {
        let replace = false
        try {
          replace = await ask(`Die eigene Vorlage „${templateLabel(replaced)}“ gibt es schon. Möchtest du sie ersetzen?`, {
            title: 'Vorlage ersetzen',
            kind: 'warning',
          })
        } catch {
          return
        }
        if (!replace) return
      }
      try {
        await invoke('save_custom_template', { template })
        window.alert('Als Vorlage gespeichert!')
        await loadTemplates()
      } catch (error) {
        console.error('Fehler beim Speichern der Vorlage:', error)
        window.alert('Fehler beim Speichern: ' + error)
      }
    })
  }

  function deleteTemplate(template) {
    if (!template.id) return
    runTemplateDelete(async () => {
      if (!window.confirm('Möchtest du diese Vorlage wirklich löschen?')) return
      try {
        await invoke('delete_custom_template', { id: template.id })
        await loadTemplates()
      } catch (error) {
        console.error('Fehler beim Löschen der Vorlage:', error)
        window.alert('Fehler beim Löschen: ' + error)
      }
    })
  }

  const field = { form, onChange: handleChange }

  return (
    <div
      ref={backdrop}
      className="modal-backdrop"
      // Only a click that starts and ends on the backdrop itself closes: selecting text in
      // the dialog and releasing the button outside does not.
      onMouseDown={(event) => {
        pressedOnBackdrop.current = event.target === event.currentTarget
      }}
      onClick={(event) => {
        if (event.target === event.currentTarget && pressedOnBackdrop.current) onClose()
        pressedOnBackdrop.current = false
      }}
    >
      <div
        className="modal-container"
        role="dialog"
        aria-modal="true"
        aria-labelledby="spool-editor-title"
        inert={pickerOpen}
      >
        <div className="modal-header">
          <h2 id="spool-editor-title">{isNew ? 'Neue Spule hinzufügen' : 'Spule bearbeiten'}</h2>
          <button type="button" className="close-btn" onClick={onClose}>
            ×
          </button>
        </div>
        <form noValidate onSubmit={handleSubmit}>
          <div className="modal-body">
            {isNew && (
              <div className="filament-selector-area">
                <button
                  ref={selectButton}
                  type="button"
                  className="btn-select-filament"
                  onClick={() => setPickerOpen(true)}
                >
                  Vorlage auswählen
                </button>
              </div>
            )}
            <div className="cards-layout">
              <div className="info-card filament-card">
                <div className="card-title">Filament</div>
                <div className="card-grid">
                  <TextField
                    name="manufacturer"
                    label="Hersteller"
                    required
                    placeholder="z.B. Prusament"
                    {...field}
                  />
                  <TextField
                    name="material"
                    label="Material"
                    required
                    placeholder="z.B. PLA"
                    {...field}
                  />
                  <TextField
                    name="color_name_en"
                    label="Farbe (EN)"
                    placeholder="z.B. Black"
                    autoComplete="off"
                    {...field}
                  />
                  <TextField
                    name="color_name_de"
                    label="Farbe (DE)"
                    placeholder="z.B. Schwarz"
                    autoComplete="off"
                    {...field}
                  />
                  <div className="form-group">
                    <label htmlFor="color">Farbton</label>
                    <ColorInputRow
                      color={form.color}
                      colors={form.colors}
                      onChange={handleChange}
                    />
                  </div>
                  <TextField
                    name="color_code"
                    label="Farbcode (optional)"
                    placeholder="z.B. 10101"
                    {...field}
                  />
                </div>
                <button
                  type="button"
                  className="btn-save-template"
                  title="Speichert Hersteller, Material, Variante und Specs als neue Vorlage"
                  disabled={savingTemplate}
                  onClick={saveAsTemplate}
                >
                  Als Vorlage speichern
                </button>
              </div>
              <div className="info-card spool-card">
                <div className="card-title">Diese Spule</div>
                <div className="card-grid">
                  <div className="form-group full-width">
                    <label htmlFor="label">Spulen-Label (optional)</label>
                    <input
                      id="label"
                      name="label"
                      type="text"
                      placeholder="Leer lassen für Auto-Gen (z. B. PLA #1)"
                      value={form.label ?? ''}
                      onChange={handleChange}
                    />
                    <small className="auto-preview">{`Auto: ${form.material ?? ''} #?`}</small>
                  </div>
                  <TextField
                    name="location"
                    label="Lagerort"
                    placeholder="z.B. Regal 1"
                    {...field}
                  />
                  <NumberField name="price" label="Preis (€)" step="0.01" {...field} />
                  <DateField
                    name="purchase_date"
                    label="Kaufdatum"
                    value={form.purchase_date}
                    onValue={(date) => setForm((current) => ({ ...current, purchase_date: date }))}
                  />
                  <div className="form-group">
                    <label>Spulentyp</label>
                    <SpoolTypeToggle
                      isRefill={form.is_refill}
                      onChange={(isRefill) =>
                        setForm((current) => ({ ...current, is_refill: isRefill }))
                      }
                    />
                  </div>
                </div>
              </div>
            </div>
            <div className="accordion-section">
              <button
                type="button"
                className="accordion-header"
                aria-expanded={specsOpen}
                onClick={() => setSpecsOpen((open) => !open)}
              >
                <span>Spezifikationen</span>
                <span className="accordion-icon">{specsOpen ? '▲' : '▼'}</span>
              </button>
              {specsOpen && (
                <div className="accordion-content">
                  <div className="form-grid-specs">
                    {SPEC_FIELDS.map(({ name, label, step }) => (
                      <NumberField key={name} name={name} label={label} step={step} {...field} />
                    ))}
                  </div>
                </div>
              )}
            </div>
          </div>
          <div className="modal-footer">
            <button type="button" className="btn-cancel" onClick={onClose}>
              Abbrechen
            </button>
            <div className="modal-footer-right">
              {isNew && (
                <button
                  type="button"
                  className="btn-reset"
                  title="Alle Felder zurücksetzen"
                  onClick={resetForm}
                >
                  ↺ Felder leeren
                </button>
              )}
              <button
                type="submit"
                className="btn-save"
                disabled={saving}
                // Runs before the browser checks the form, for a click and for Enter alike.
                onClick={revealRefusedSpecs}
              >
                Speichern
              </button>
            </div>
          </div>
        </form>
      </div>
      {pickerOpen && (
        <TemplatePicker
          templates={templates}
          search={search}
          onSearch={setSearch}
          onApply={pickTemplate}
          onDelete={deleteTemplate}
          onClose={() => setPickerOpen(false)}
        />
      )}
    </div>
  )
}
