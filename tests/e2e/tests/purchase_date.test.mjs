// "Kaufdatum" in the German form: the field shows day.month.year and takes it (one-digit day and
// month too) as well as year-month-day; a day the calendar lacks is refused with a German hint
// like any other bad entry; the spool keeps year-month-day, and an unchanged stored date, even
// one that names no day, is saved as it is.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  editor,
  fillEditor,
  materialRows,
  navigate,
  openApp,
  removeSpools,
  settle,
  storedWithLabel,
  storeSpool,
  useBrowser,
} from './harness.mjs'

const browser = useBrowser()

const HINT = 'Bitte ein gültiges Datum als TT.MM.JJJJ eingeben, z. B. 14.03.2025.'
const save = (page) => page.getByRole('button', { name: 'Speichern', exact: true })
const dateField = (page) => page.locator('.modal-container #purchase_date')

function commandOf(request) {
  try {
    return JSON.parse(request.postData() ?? '').cmd
  } catch {
    return undefined
  }
}

// typed, stored (null: refused), shown when the spool is opened again
const TYPED = [
  ['14.03.2025', '2025-03-14', '14.03.2025'],
  ['1.3.2025', '2025-03-01', '01.03.2025'],
  ['29.2.2024', '2024-02-29', '29.02.2024'],
  ['2025-03-14', '2025-03-14', '14.03.2025'],
  ['2024-02-31', null],
  ['2025-04-31', null],
  ['0000-01-01', null],
  ['31.04.2025', null],
  ['29.02.2025', null],
  ['14.3.25', null],
]

test('typed dates: both forms are taken and kept as year-month-day, days that do not exist are refused in German', async () => {
  const { page, problems } = browser
  await openApp(page)
  await navigate(page, 'Material')
  let saves = 0
  page.on('request', (request) => {
    if (commandOf(request) === 'save_spool') saves += 1
  })
  for (const [i, [typed, stored, shown]] of TYPED.entries()) {
    const label = `E2E Datum ${i + 1}`
    await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
    await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
    // A new spool shows today (UTC) in the German form.
    const today = new Date().toISOString().slice(0, 10).split('-').reverse().join('.')
    assert.equal(await dateField(page).inputValue(), today)
    await fillEditor(page, { manufacturer: 'E2E Datum', label, purchase_date: typed })
    const before = saves
    await save(page).click()
    if (stored === null) {
      await settle(page)
      const state = await dateField(page).evaluate((el) => ({
        message: el.validationMessage,
        focused: el === document.activeElement,
      }))
      assert.deepEqual(state, { message: HINT, focused: true }, typed)
      assert.equal(saves, before, typed)
      assert.equal(await editor(page).isVisible(), true, typed)
      await page.keyboard.press('Escape')
      await editor(page).waitFor({ state: 'detached' })
      assert.deepEqual(await storedWithLabel(page, label), [], typed)
      continue
    }
    await editor(page).waitFor({ state: 'detached' })
    await settle(page)
    const [spool] = await storedWithLabel(page, label)
    assert.equal(spool.purchase_date, stored, typed)
    await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    assert.equal(await dateField(page).inputValue(), shown, typed)
    await page.keyboard.press('Escape')
    await editor(page).waitFor({ state: 'detached' })
  }
  await removeSpools(page, TYPED.map((_, i) => `E2E Datum ${i + 1}`))
  assertNoProblems(problems)
})

test('an unchanged stored date is saved as it is; a changed one is checked', async () => {
  const { page, problems } = browser
  await openApp(page)
  // label, stored date, as the field shows it
  const dates = [
    ['E2E Datum alt echt', '2024-12-24', '24.12.2024'],
    ['E2E Datum alt unmöglich', '2024-02-31', '2024-02-31'],
  ]
  for (const [label, purchase_date] of dates) await storeSpool(page, { name_en: label, purchase_date })
  await navigate(page, 'Material')
  for (const [label, purchase_date, shown] of dates) {
    await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    assert.equal(await dateField(page).inputValue(), shown, label)
    await fillEditor(page, { location: 'Keller' })
    await save(page).click()
    await editor(page).waitFor({ state: 'detached' })
    await settle(page)
    const [kept] = await storedWithLabel(page, label)
    assert.deepEqual([kept.purchase_date, kept.location], [purchase_date, 'Keller'], label)

    // Changed, the date must name a day; the German form is then stored as year-month-day.
    await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    await fillEditor(page, { purchase_date: '30.02.2025' })
    await save(page).click()
    assert.equal(await dateField(page).evaluate((el) => el.validationMessage), HINT, label)
    await fillEditor(page, { purchase_date: '2.1.2025' })
    await save(page).click()
    await editor(page).waitFor({ state: 'detached' })
    await settle(page)
    assert.equal((await storedWithLabel(page, label))[0].purchase_date, '2025-01-02', label)
  }
  await removeSpools(page, dates.map(([label]) => label))
  assertNoProblems(problems)
})
