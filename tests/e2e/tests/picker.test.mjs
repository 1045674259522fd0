import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  editor,
  fillEditor,
  hostOutput,
  navigate,
  openApp,
  poll,
  screenshot,
  settle,
  useBrowser,
  waitForDialogs,
} from './harness.mjs'

const browser = useBrowser()

test('a new spool is filled from a catalogue template', async () => {
  const { page, problems } = browser
  await openApp(page)
  await navigate(page, 'Material')
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
  await page.locator('.modal-container #location').fill('Schublade')
  await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).click()

  const search = page.getByPlaceholder('Suchen (Hersteller, Material, eigene)...')
  await search.waitFor()
  assert.ok(await search.evaluate((el) => el === document.activeElement))
  const items = page.locator('.template-item')
  await items.first().waitFor()
  const total = await items.count()
  assert.ok(total > 0, 'the seed catalogue lists templates')
  assert.equal(await page.locator('.template-item-meta').count(), 0)

  const firstLabel = await items.first().locator('.template-item-main').textContent()
  const manufacturer = firstLabel.split(' · ')[0]
  await search.fill(manufacturer.toUpperCase())
  const filtered = await items.count()
  assert.ok(filtered > 0 && filtered <= total)
  await search.fill('eigene')
  await page.locator('.template-empty', { hasText: 'Keine Vorlagen gefunden.' }).waitFor()
  await search.fill(manufacturer)
  await items.first().waitFor()
  await screenshot(page, 'picker')

  const label = await items.first().locator('.template-item-main').textContent()
  await items.first().click()
  await page.locator('.template-overlay-container').waitFor({ state: 'detached' })
  assert.equal(await page.locator('.modal-container #manufacturer').inputValue(), manufacturer)
  const material = await page.locator('.modal-container #material').inputValue()
  assert.ok(label.includes(` · ${material}`), `${label} names ${material}`)
  assert.equal(await page.locator('.modal-container #location').inputValue(), 'Schublade')
  await page.getByRole('button', { name: /Spezifikationen/ }).click()
  // The section slides open; the screenshot waits for it to stand still.
  const specs = page.locator('.modal-container .accordion-content')
  await specs.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)))
  await screenshot(page, 'editor')

  await page.getByRole('button', { name: 'Speichern', exact: true }).click()
  await editor(page).waitFor({ state: 'detached' })
  await page.locator('.spool-row', { hasText: 'Schublade' }).filter({ hasText: manufacturer }).waitFor()
  assertNoProblems(problems)
})

test('Escape closes the picker first, then the editor', async () => {
  const { page, problems } = browser
  await openApp(page)
  await page.getByRole('button', { name: /\+ Neu/ }).click()
  await page.getByRole('button', { name: 'Neue Spule', exact: true }).click()
  await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).click()
  await page.locator('.template-overlay-container').waitFor()
  await page.keyboard.press('Escape')
  await page.locator('.template-overlay-container').waitFor({ state: 'detached' })
  assert.equal(await editor(page).count(), 1)
  await page.keyboard.press('Escape')
  await editor(page).waitFor({ state: 'detached' })
  assertNoProblems(problems)
})

test('the form is saved as a user template, listed as "eigene" and deleted again', async () => {
  const { page, problems, dialogs } = browser
  dialogs.expected = true
  await openApp(page)
  await navigate(page, 'Material')
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await page.locator('.modal-container #manufacturer').fill('E2E Vorlage')
  await page.locator('.modal-container #color_name_en').fill('Mint')
  await page.getByRole('button', { name: 'Als Vorlage speichern', exact: true }).click()
  assert.deepEqual(await waitForDialogs(dialogs, 1), ['alert: Als Vorlage gespeichert!'])

  await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).click()
  await page.getByPlaceholder('Suchen (Hersteller, Material, eigene)...').fill('eigene')
  const mine = page.locator('.template-item', { hasText: 'E2E Vorlage · Mint · PLA' })
  await mine.waitFor()
  await mine.getByRole('button', { name: 'Vorlage löschen', exact: true }).click()
  await mine.waitFor({ state: 'detached' })
  assert.deepEqual((await waitForDialogs(dialogs, 2)).slice(1), ['confirm: Möchtest du diese Vorlage wirklich löschen?'])
  dialogs.expected = false
  assertNoProblems(problems)
})

function commandOf(request) {
  try {
    return JSON.parse(request.postData() ?? '').cmd
  } catch {
    return undefined
  }
}

const MOSS = { manufacturer: 'E2E Eigenbau Köln', material: 'PETG', color_name_en: 'Moss Green' }

async function userTemplate(page) {
  const list = await page.evaluate(() => window.__VELMORA__.invoke('get_custom_templates', {}))
  return list.filter((t) => !t.is_system && t.manufacturer === MOSS.manufacturer)
}

test('saving a template under the names of a user template asks first; "Nein" keeps it', async () => {
  const { page, problems, dialogs } = browser
  dialogs.expected = true
  dialogs.seen.length = 0
  await openApp(page)
  await navigate(page, 'Material')
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await fillEditor(page, { ...MOSS, price: '17.5' })
  await page.locator('.modal-container .hex-input-compact').fill('#4A5D23')
  await page.getByRole('button', { name: /Spezifikationen/ }).click()
  await fillEditor(page, { initial_weight: '900', empty_weight: '150' })
  const saveTemplate = page.getByRole('button', { name: 'Als Vorlage speichern', exact: true })
  await saveTemplate.click()
  assert.deepEqual(await waitForDialogs(dialogs, 1), ['alert: Als Vorlage gespeichert!'])
  await settle(page)
  const first = { color: '#4A5D23', initial_weight: 900, empty_weight: 150, price: 17.5 }
  const kept = (t) => ({ color: t.color, initial_weight: t.initial_weight, empty_weight: t.empty_weight, price: t.price })
  assert.deepEqual((await userTemplate(page)).map(kept), [first])

  // A nearly empty form under the same names: the question comes, "Nein" stores nothing.
  await page.keyboard.press('Escape')
  await editor(page).waitFor({ state: 'detached' })
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await fillEditor(page, MOSS)
  const sent = []
  await page.route('**/__velmora/invoke', async (route) => {
    const cmd = commandOf(route.request())
    sent.push(cmd)
    if (cmd === 'plugin:dialog|ask') {
      await route.fulfill({ contentType: 'application/json', body: '{"ok":false,"events":[]}' })
    } else {
      await route.continue()
    }
  })
  try {
    await saveTemplate.click()
    assert.deepEqual(await poll(() => sent, (cmds) => cmds.includes('plugin:dialog|ask')), ['plugin:dialog|ask'])
    await settle(page)
  } finally {
    await page.unroute('**/__velmora/invoke')
  }
  assert.equal(dialogs.seen.length, 1)
  assert.deepEqual((await userTemplate(page)).map(kept), [first])

  // "Ja" (the test host's answer) replaces it.
  await saveTemplate.click()
  assert.deepEqual((await waitForDialogs(dialogs, 2)).slice(1), ['alert: Als Vorlage gespeichert!'])
  assert.match(hostOutput(), /\[ask\] Vorlage ersetzen: Die eigene Vorlage „E2E Eigenbau Köln · Moss Green · PETG · Ø1,75 mm · 900 g“ gibt es schon\./)
  await settle(page)
  assert.deepEqual((await userTemplate(page)).map(kept), [{ color: '#000000', initial_weight: 1000, empty_weight: 200, price: 0 }])
  dialogs.expected = false
  assertNoProblems(problems)
})
