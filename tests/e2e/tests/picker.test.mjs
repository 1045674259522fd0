import assert from 'node:assert/strict'
import { test } from 'node:test'
import { assertNoProblems, editor, navigate, openApp, screenshot, useBrowser, waitForDialogs } from './harness.mjs'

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
  await page.locator('.modal-container #diameter').waitFor()
  await page.waitForTimeout(300)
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
