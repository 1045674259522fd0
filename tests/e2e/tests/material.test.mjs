import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  editor,
  fillEditor,
  hostOutput,
  labelsInTable,
  materialRows,
  navigate,
  openApp,
  poll,
  useBrowser,
  screenshot,
  settle,
  waitForDialogs,
  waitForSettings,
} from './harness.mjs'

const browser = useBrowser()

async function openMaterial(page) {
  await openApp(page)
  await navigate(page, 'Material')
  await page.getByRole('heading', { name: 'Materialverwaltung' }).waitFor()
}

async function addSpool(page, fields) {
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
  await fillEditor(page, fields)
  await page.getByRole('button', { name: 'Speichern', exact: true }).click()
  await editor(page).waitFor({ state: 'detached' })
  await settle(page)
}

function rowWithLabel(page, label) {
  return materialRows(page).filter({ has: page.locator('.label-cell', { hasText: label }) })
}

test('adds, edits and deletes a spool', async () => {
  const { page, problems } = browser
  await openMaterial(page)
  await addSpool(page, { manufacturer: 'E2E Maker', label: 'E2E Edit Me', location: 'Regal 1', color_name_en: 'Red' })
  const row = rowWithLabel(page, 'E2E Edit Me')
  await row.waitFor()
  assert.match(await row.textContent(), /Regal 1/)
  assert.match(await row.textContent(), /1000g \(100%\)/)

  await row.locator('.label-cell').click()
  await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
  assert.equal(await page.locator('.modal-container #manufacturer').inputValue(), 'E2E Maker')
  await fillEditor(page, { location: 'Keller' })
  await page.getByRole('button', { name: 'Speichern', exact: true }).click()
  await editor(page).waitFor({ state: 'detached' })
  await rowWithLabel(page, 'E2E Edit Me').filter({ hasText: 'Keller' }).waitFor()

  await rowWithLabel(page, 'E2E Edit Me').hover()
  await rowWithLabel(page, 'E2E Edit Me').getByRole('button', { name: '🗑', exact: true }).click()
  await rowWithLabel(page, 'E2E Edit Me').waitFor({ state: 'detached' })
  assert.match(hostOutput(), /\[ask\] Spule löschen: Möchtest du diese Spule wirklich löschen\?/)
  assertNoProblems(problems)
})

test('the action buttons only work while the pointer is over the row', async () => {
  const { page, problems } = browser
  await openMaterial(page)
  await addSpool(page, { manufacturer: 'E2E Maker', label: 'E2E Hover' })
  const buttons = rowWithLabel(page, 'E2E Hover').locator('.action-buttons')
  await page.mouse.move(5, 5)
  assert.equal(await buttons.evaluate((el) => getComputedStyle(el).pointerEvents), 'none')
  await rowWithLabel(page, 'E2E Hover').hover()
  const opacity = () => buttons.evaluate((el) => getComputedStyle(el).opacity)
  assert.equal(await poll(opacity, (value) => value === '1'), '1')
  assertNoProblems(problems)
})

test('sorts by label by code units and groups one filament', async () => {
  const { page, problems } = browser
  await openMaterial(page)
  const filament = { manufacturer: 'E2E Sort', color_name_en: 'Teal' }
  await addSpool(page, { ...filament, label: 'alpha' })
  await addSpool(page, { ...filament, label: 'Zeta' })

  await page.locator('th.sortable', { hasText: 'Spulen-Label' }).click()
  let labels = await labelsInTable(page)
  assert.ok(labels.indexOf('Zeta') < labels.indexOf('alpha'), labels.join(', '))
  assert.equal(await page.locator('th.sortable', { hasText: 'Spulen-Label' }).locator('.sort-icon').textContent(), '▲')
  await page.locator('th.sortable', { hasText: 'Spulen-Label' }).click()
  labels = await labelsInTable(page)
  assert.ok(labels.indexOf('alpha') < labels.indexOf('Zeta'), labels.join(', '))

  await page.getByRole('button', { name: '◫ Gruppieren', exact: true }).click()
  const group = page.locator('tr.group-row', { hasText: 'E2E Sort' })
  await group.waitFor()
  assert.equal(await group.count(), 1)
  assert.match(await group.textContent(), /2000g \(100%\)/)
  await group.locator('td').first().click()
  assert.equal(await group.locator('td').first().textContent(), '▼')
  await page.locator('tr.spool-row', { hasText: 'Zeta' }).waitFor()
  await screenshot(page, 'material-grouped')
  await page.getByRole('button', { name: '☰ Liste', exact: true }).click()
  await screenshot(page, 'material')
  assertNoProblems(problems)
})

test('a hidden column stays hidden after a reload and in settings.json', async () => {
  const { page, problems } = browser
  const ortHeader = () => page.locator('th.sortable', { hasText: /^Ort/ })
  const locationFlag = (doc) => doc?.tables?.material?.visibleColumns?.location
  await openMaterial(page)
  await addSpool(page, { manufacturer: 'E2E Columns', location: 'Dachboden' })
  assert.equal(await ortHeader().count(), 1)

  try {
    await page.getByRole('button', { name: '👁 Ansicht', exact: true }).click()
    await page.locator('.view-dropdown').getByLabel('Lagerort').uncheck()
    assert.equal(await ortHeader().count(), 0)
    await page.locator('.menu-overlay').click()
    await page.locator('.view-dropdown').waitFor({ state: 'detached' })
    assert.equal(locationFlag(await waitForSettings((doc) => locationFlag(doc) === false)), false)

    await page.reload()
    await openMaterial(page)
    // The page shows every column until its settings have been read.
    await ortHeader().waitFor({ state: 'detached' })
    assert.equal(await page.getByText('Dachboden').count(), 0)
    const flags = (await waitForSettings((doc) => locationFlag(doc) === false)).tables.material.visibleColumns
    assert.deepEqual(Object.keys(flags), ['label', 'manufacturer', 'type', 'color_name', 'weight_remaining', 'stock_total', 'location', 'actions'])
    assert.equal(flags.location, false)
  } finally {
    // Show it again so that the other tests see every column.
    await openMaterial(page)
    if ((await ortHeader().count()) === 0) {
      await page.getByRole('button', { name: '👁 Ansicht', exact: true }).click()
      await page.locator('.view-dropdown').getByLabel('Lagerort').check()
      await page.locator('.menu-overlay').click()
    }
  }
  assert.equal(locationFlag(await waitForSettings((doc) => locationFlag(doc) === true)), true)
  assertNoProblems(problems)
})

test('a cleared diameter is rejected by the core: the alert shows the rejection as JSON, the editor stays', async () => {
  const { page, problems, dialogs } = browser
  await openMaterial(page)
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
  await fillEditor(page, { manufacturer: 'E2E Rejected', label: 'E2E Ohne Durchmesser' })
  await page.getByRole('button', { name: /Spezifikationen/ }).click()
  await page.locator('.modal-container #diameter').fill('')

  const before = dialogs.seen.length
  dialogs.expected = true
  try {
    await page.getByRole('button', { name: 'Speichern', exact: true }).click()
    const [alert] = (await waitForDialogs(dialogs, before + 1)).slice(before)
    assert.equal(
      alert,
      'alert: Fehler beim Speichern: "invalid args `spool` for command `save_spool`: invalid type: null, expected f64"',
    )
  } finally {
    dialogs.expected = false
  }
  assert.equal(await page.locator('.modal-container #manufacturer').inputValue(), 'E2E Rejected')
  await page.getByRole('button', { name: 'Abbrechen', exact: true }).click()
  await editor(page).waitFor({ state: 'detached' })
  assert.equal(await rowWithLabel(page, 'E2E Ohne Durchmesser').count(), 0)
  assertNoProblems(problems)
})
