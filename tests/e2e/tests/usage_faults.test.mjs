// The page under hurried and careless use: a double click saves once, the number fields refuse
// typed values off their steps through the browser's own check while stored ones save as they
// are, and the grey buttons stay readable under the pointer.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  editor,
  fillEditor,
  materialRows,
  navigate,
  openApp,
  poll,
  settle,
  storedWithLabel,
  storeSpool,
  useBrowser,
} from './harness.mjs'

const browser = useBrowser()

async function openNewSpool(page) {
  await openApp(page)
  await navigate(page, 'Material')
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
}

function commandOf(request) {
  try {
    return JSON.parse(request.postData() ?? '').cmd
  } catch {
    return undefined
  }
}

test('a double click on "Speichern" stores one spool; Enter meanwhile adds none', async () => {
  const { page, problems } = browser
  await openNewSpool(page)
  await fillEditor(page, { manufacturer: 'E2E Hast', label: 'E2E Doppelklick' })

  // Hold the first save at the host until both clicks are in, so the second one lands while
  // the first is in flight however fast the host answers.
  let release
  const held = new Promise((resolve) => {
    release = resolve
  })
  let saves = 0
  await page.route('**/__velmora/invoke', async (route) => {
    if (commandOf(route.request()) === 'save_spool') {
      saves += 1
      await held
    }
    await route.continue()
  })
  try {
    const save = page.getByRole('button', { name: 'Speichern', exact: true })
    await save.dblclick()
    await page.locator('.modal-container #manufacturer').press('Enter')
    assert.equal(await save.isDisabled(), true)
    // The first save is held at the host; a second one would count here or, at the latest,
    // after the release below.
    assert.equal(await poll(() => saves, (count) => count >= 1), 1)
  } finally {
    release()
  }
  await editor(page).waitFor({ state: 'detached' })
  await settle(page)
  await page.unroute('**/__velmora/invoke')
  assert.equal(saves, 1)
  assert.equal((await storedWithLabel(page, 'E2E Doppelklick')).length, 1)
  assertNoProblems(problems)
})

test('values off the fields\' steps are refused by the browser; values on them pass', async () => {
  const { page, problems } = browser
  await openNewSpool(page)
  await page.getByRole('button', { name: /Spezifikationen/ }).click()
  const cases = [
    ['price', '3.333', true],
    ['price', '3.33', false],
    ['diameter', '1.755', true],
    ['diameter', '2.85', false],
    ['initial_weight', '1000.5', true],
    ['initial_weight', '1001', false],
    ['empty_weight', '200.25', true],
    ['empty_weight', '-3', false],
  ]
  for (const [id, value, mismatch] of cases) {
    const input = page.locator(`.modal-container #${id}`)
    await input.fill(value)
    // Moving the focus away is where a typed value used to become the step base.
    await input.blur()
    const validity = await input.evaluate((el) => ({ step: el.validity.stepMismatch, valid: el.checkValidity() }))
    assert.deepEqual(validity, { step: mismatch, valid: !mismatch }, `${id} = ${value}`)
    await input.fill(id === 'price' ? '0' : id === 'diameter' ? '1.75' : '1000')
  }

  let saves = 0
  page.on('request', (request) => {
    if (commandOf(request) === 'save_spool') saves += 1
  })
  await fillEditor(page, { manufacturer: 'E2E Schritt', label: 'E2E Preis 3.333', price: '3.333' })
  await page.getByRole('button', { name: 'Speichern', exact: true }).click()
  await settle(page)
  assert.equal(await editor(page).isVisible(), true)
  assert.equal(await page.locator('.modal-container #price').evaluate((el) => el.validity.stepMismatch), true)
  assert.equal(saves, 0)
  assert.equal((await storedWithLabel(page, 'E2E Preis 3.333')).length, 0)

  await fillEditor(page, { price: '3.33' })
  await page.getByRole('button', { name: 'Speichern', exact: true }).click()
  await editor(page).waitFor({ state: 'detached' })
  await settle(page)
  const [stored] = await storedWithLabel(page, 'E2E Preis 3.333')
  assert.equal(stored.price, 3.33)
  assertNoProblems(problems)
})

const OFF_STEP = { price: 12.345, diameter: 1.755, weight_total: 1000.5, weight_empty: 212.5 }

function offStepValues(spool) {
  const { price, diameter, weight_total, weight_empty } = spool
  return { price, diameter, weight_total, weight_empty }
}

async function editStored(page, label) {
  await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
  await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
}

test('stored values off the steps never block a save and stay as they are, specifications open or closed', async () => {
  const { page, problems } = browser
  await openApp(page)
  await storeSpool(page, { name_en: 'E2E Gespeichert schief', weight_remaining: 800.25, ...OFF_STEP })
  await navigate(page, 'Material')

  for (const [specsOpen, location] of [[false, 'Keller zu'], [true, 'Keller offen']]) {
    await editStored(page, 'E2E Gespeichert schief')
    if (specsOpen) {
      await page.getByRole('button', { name: /Spezifikationen/ }).click()
      assert.equal(await page.locator('.modal-container #initial_weight').inputValue(), '1000.5')
    }
    await fillEditor(page, { location })
    await page.getByRole('button', { name: 'Speichern', exact: true }).click()
    await editor(page).waitFor({ state: 'detached' })
    await settle(page)
    const [stored] = await storedWithLabel(page, 'E2E Gespeichert schief')
    assert.equal(stored.location, location)
    assert.deepEqual(offStepValues(stored), OFF_STEP, `specifications open: ${specsOpen}`)
  }
  assertNoProblems(problems)
})

test('a typed value off its step is refused in a stored spool, also after the specifications close', async () => {
  const { page, problems } = browser
  await openApp(page)
  await storeSpool(page, { name_en: 'E2E Getippt schief', ...OFF_STEP })
  await navigate(page, 'Material')
  let saves = 0
  const countSaves = (request) => {
    if (commandOf(request) === 'save_spool') saves += 1
  }
  page.on('request', countSaves)
  const save = page.getByRole('button', { name: 'Speichern', exact: true })

  await editStored(page, 'E2E Getippt schief')
  await fillEditor(page, { price: '12.344' })
  await save.click()
  assert.equal(await page.locator('.modal-container #price').evaluate((el) => el.validity.stepMismatch), true)

  await fillEditor(page, { price: '12.34' })
  await page.getByRole('button', { name: /Spezifikationen/ }).click()
  await fillEditor(page, { diameter: '1.7555', initial_weight: '1000.25' })
  await page.getByRole('button', { name: /Spezifikationen/ }).click()
  await page.locator('.modal-container .accordion-content').waitFor({ state: 'detached' })
  await save.click()
  // The section opens again to show the field the browser refuses.
  const diameter = page.locator('.modal-container #diameter')
  assert.equal(await diameter.evaluate((el) => el.validity.stepMismatch), true)
  assert.equal(await editor(page).isVisible(), true)
  await settle(page)
  assert.equal(saves, 0)
  page.off('request', countSaves)

  await fillEditor(page, { diameter: '2.85', initial_weight: '1001' })
  await save.click()
  await editor(page).waitFor({ state: 'detached' })
  await settle(page)
  const [stored] = await storedWithLabel(page, 'E2E Getippt schief')
  assert.deepEqual(offStepValues(stored), { price: 12.34, diameter: 2.85, weight_total: 1001, weight_empty: 212.5 })
  assertNoProblems(problems)
})

// WCAG contrast ratio of two computed colours ("rgb(r, g, b)").
function contrast(a, b) {
  const luminance = (css) => {
    const [r, g, bl] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map((c) => {
      const v = Number(c) / 255
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4
    })
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl
  }
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

test('grey buttons keep readable text under the pointer and while pressed', async () => {
  const { page, problems } = browser
  await openApp(page)
  await navigate(page, 'Material')
  const button = page.getByRole('button', { name: '◫ Gruppieren', exact: true })
  const colours = () =>
    button.evaluate((el) => {
      const style = getComputedStyle(el)
      return { text: style.color, background: style.backgroundColor }
    })
  await button.hover()
  const hovered = await poll(colours, (c) => c.background === 'rgb(90, 98, 104)')
  assert.equal(hovered.background, 'rgb(90, 98, 104)')
  assert.ok(contrast(hovered.text, hovered.background) >= 4.5, JSON.stringify(hovered))
  await page.mouse.down()
  const pressed = await poll(colours, (c) => c.background === 'rgb(84, 91, 98)')
  await page.mouse.up()
  assert.equal(pressed.background, 'rgb(84, 91, 98)')
  assert.ok(contrast(pressed.text, pressed.background) >= 4.5, JSON.stringify(pressed))
  assertNoProblems(problems)
})
