// The editor and the picker from the keyboard: the arrow keys step a number by its field's own
// step, the focus comes back to "+ Neu" however the editor closes, and a template is chosen
// without the mouse.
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
  waitForDialogs,
} from './harness.mjs'

const browser = useBrowser()

const save = (page) => page.getByRole('button', { name: 'Speichern', exact: true })

async function openNewSpool(page) {
  await navigate(page, 'Material')
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
}

test('ArrowUp steps price and diameter by 0.01, also from a stored value off the step, and saves', async () => {
  const { page, problems } = browser
  await openApp(page)
  await openNewSpool(page)
  await fillEditor(page, { manufacturer: 'E2E Pfeil', label: 'E2E Pfeil neu' })
  await page.getByRole('button', { name: /Spezifikationen/ }).click()
  const diameter = page.locator('.modal-container #diameter')
  const price = page.locator('.modal-container #price')
  await diameter.press('ArrowUp')
  await price.press('ArrowUp')
  assert.equal(await diameter.inputValue(), '1.76')
  assert.equal(await price.inputValue(), '0.01')
  // The weights keep their step of 1.
  await page.locator('.modal-container #initial_weight').press('ArrowDown')
  await save(page).click()
  await editor(page).waitFor({ state: 'detached' })
  await settle(page)
  const [fresh] = await storedWithLabel(page, 'E2E Pfeil neu')
  assert.deepEqual([fresh.diameter, fresh.price, fresh.weight_total], [1.76, 0.01, 999])

  // Stored 1.755 steps to 1.76 and saves; the untouched price off its step is saved as it is.
  await storeSpool(page, { name_en: 'E2E Pfeil alt', diameter: 1.755, price: 12.345 })
  await navigate(page, 'Übersicht')
  await navigate(page, 'Material')
  await materialRows(page).filter({ hasText: 'E2E Pfeil alt' }).locator('.label-cell').click()
  await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
  await page.getByRole('button', { name: /Spezifikationen/ }).click()
  await diameter.press('ArrowUp')
  assert.equal(await diameter.inputValue(), '1.76')
  await save(page).click()
  await editor(page).waitFor({ state: 'detached' })
  await settle(page)
  const [stored] = await storedWithLabel(page, 'E2E Pfeil alt')
  assert.deepEqual([stored.diameter, stored.price], [1.76, 12.345])
  assertNoProblems(problems)
})

// Where the focus is, named by the button's text, or the element's tag.
const focused = (page) =>
  page.evaluate(() => {
    const active = document.activeElement
    return active?.tagName === 'BUTTON' ? active.textContent.trim() : active?.tagName
  })

test('the editor opened from "+ Neu" gives the focus back to "+ Neu" on every way of closing', async () => {
  const { page, problems } = browser
  await openApp(page)
  const ways = {
    Escape: () => page.keyboard.press('Escape'),
    Abbrechen: () => editor(page).getByRole('button', { name: 'Abbrechen', exact: true }).click(),
    '×': () => editor(page).getByRole('button', { name: '×', exact: true }).click(),
    backdrop: () => page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } }),
    Speichern: async () => {
      await fillEditor(page, { manufacturer: 'E2E Fokus zurück' })
      await save(page).click()
    },
  }
  for (const [way, close] of Object.entries(ways)) {
    await page.getByRole('button', { name: /\+ Neu/ }).click()
    await page.getByRole('button', { name: 'Neue Spule', exact: true }).click()
    await editor(page).waitFor()
    await close()
    await editor(page).waitFor({ state: 'detached' })
    assert.equal(await poll(() => focused(page), (name) => name === '+ Neu ▼'), '+ Neu ▼', way)
  }
  await settle(page)
  assertNoProblems(problems)
})

test('a template is chosen with the keyboard alone: arrow keys or Tab, then Enter', async () => {
  const { page, problems } = browser
  await openApp(page)
  await openNewSpool(page)
  for (const way of ['arrows', 'tab']) {
    await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).focus()
    await page.keyboard.press('Enter')
    const search = page.getByPlaceholder('Suchen (Hersteller, Material, eigene)...')
    await search.waitFor()
    const options = page.getByRole('listbox').getByRole('option')
    await options.first().waitFor()
    const wanted = way === 'arrows' ? 1 : 0
    if (way === 'arrows') {
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('ArrowDown')
    } else {
      await page.keyboard.press('Tab')
    }
    const label = await options.nth(wanted).locator('.template-item-main').textContent()
    assert.equal(await options.nth(wanted).evaluate((el) => el === document.activeElement), true, way)
    await page.keyboard.press('Enter')
    await page.locator('.template-overlay-container').waitFor({ state: 'detached' })
    const manufacturer = await page.locator('.modal-container #manufacturer').inputValue()
    const material = await page.locator('.modal-container #material').inputValue()
    assert.ok(label.startsWith(`${manufacturer} · `) && label.includes(` · ${material}`), `${way}: ${label}`)
  }
  await page.keyboard.press('Escape')
  await editor(page).waitFor({ state: 'detached' })
  assertNoProblems(problems)
})

// The focused picker entry: its index in the whole list (1 for the first), or what else has the focus.
const focusedEntry = (page) =>
  page.evaluate(() => {
    const active = document.activeElement
    if (active?.getAttribute('role') === 'option') return Number(active.dataset.index) + 1
    return active?.tagName === 'BUTTON' ? active.textContent.trim() : active?.placeholder ?? active?.tagName
  })

test('the picker keys go over the whole catalogue however fast they come; the list is one Tab stop', async () => {
  const { page, problems, dialogs } = browser
  await openApp(page)
  const live = (await page.evaluate(() => window.__VELMORA__.invoke('get_custom_templates', {}))).filter((t) => !t.deprecated)
  assert.equal(live.length, 308)
  await openNewSpool(page)
  await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).click()
  const search = page.getByPlaceholder('Suchen (Hersteller, Material, eigene)...')
  await page.getByRole('option').first().waitFor()
  assert.ok((await page.getByRole('option').count()) < 100, 'the list draws a window of its entries')

  // Keys as fast as the driver sends them, no wait in between: a held ArrowDown (repeats of
  // one press), then single presses up and down.
  await page.keyboard.press('ArrowDown')
  assert.equal(await focusedEntry(page), 1)
  for (let i = 0; i < 400; i++) await page.keyboard.down('ArrowDown')
  await page.keyboard.up('ArrowDown')
  assert.equal(await focusedEntry(page), 308)
  const last = await page.evaluate(() => document.activeElement.querySelector('.template-item-main').textContent)
  assert.ok(last.startsWith(`${live.at(-1).manufacturer} · `), last)
  assert.equal(await page.evaluate(() => {
    const entry = document.activeElement.getBoundingClientRect()
    const list = document.querySelector('.template-list').getBoundingClientRect()
    return entry.top >= list.top - 1 && entry.bottom <= list.bottom + 1
  }), true, 'the focused entry is in view')
  for (let i = 0; i < 208; i++) await page.keyboard.press('ArrowUp')
  assert.equal(await focusedEntry(page), 100)
  for (let i = 0; i < 99; i++) await page.keyboard.press('ArrowUp')
  assert.equal(await focusedEntry(page), 1)
  await page.keyboard.press('ArrowUp')
  assert.equal(await focusedEntry(page), 'Suchen (Hersteller, Material, eigene)...')
  for (let i = 0; i < 150; i++) await page.keyboard.press('ArrowDown')
  assert.equal(await focusedEntry(page), 150)

  // Tab leaves the list for "Abbrechen" and goes round (×, the search) to the same entry.
  const tabs = []
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab')
    tabs.push(await focusedEntry(page))
  }
  assert.deepEqual(tabs, ['Abbrechen', '×', 'Suchen (Hersteller, Material, eigene)...', 150])

  // A user template's delete button comes after its entry: Tab, then Enter deletes after the question.
  await page.keyboard.press('Escape')
  await fillEditor(page, { manufacturer: 'E2E Tastatur Vorlage' })
  dialogs.expected = true
  dialogs.seen.length = 0
  await page.getByRole('button', { name: 'Als Vorlage speichern', exact: true }).click()
  assert.deepEqual(await waitForDialogs(dialogs, 1), ['alert: Als Vorlage gespeichert!'])
  await settle(page)
  await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).click()
  await search.fill('E2E Tastatur')
  await page.getByRole('option').first().waitFor()
  await page.keyboard.press('ArrowDown')
  await page.keyboard.press('Tab')
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Vorlage löschen')
  await page.keyboard.press('Enter')
  await page.locator('.template-empty', { hasText: 'Keine Vorlagen gefunden.' }).waitFor()
  assert.deepEqual((await waitForDialogs(dialogs, 2)).slice(1), ['confirm: Möchtest du diese Vorlage wirklich löschen?'])
  dialogs.expected = false
  await page.keyboard.press('Escape')
  await page.keyboard.press('Escape')
  await editor(page).waitFor({ state: 'detached' })
  assertNoProblems(problems)
})
