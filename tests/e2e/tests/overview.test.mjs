import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  editor,
  fillEditor,
  navigate,
  openApp,
  useBrowser,
  overviewCount,
  screenshot,
} from './harness.mjs'

const browser = useBrowser()

test('a spool added through "+ Neu" raises the overview count', async () => {
  const { page, problems } = browser
  await openApp(page)
  await page.locator('.dropdown-container .btn-primary', { hasText: '+ Neu' }).waitFor()
  const before = await overviewCount(page)

  await page.getByRole('button', { name: /\+ Neu/ }).click()
  await page.getByRole('button', { name: 'Neue Spule', exact: true }).click()
  await editor(page).getByRole('heading', { name: 'Neue Spule hinzufügen' }).waitFor()
  await fillEditor(page, { manufacturer: 'E2E Overview', color_name_en: 'Orange', location: 'Regal 9' })
  await page.getByRole('button', { name: 'Speichern', exact: true }).click()

  await editor(page).waitFor({ state: 'detached' })
  await page.locator('.big-number', { hasText: String(before + 1) }).waitFor()
  assert.equal(await overviewCount(page), before + 1)
  await screenshot(page, 'overview')
  assertNoProblems(problems)
})

test('the header menu only shows on the overview, prints and projects', async () => {
  const { page, problems } = browser
  await openApp(page)
  for (const [label, shown] of [['Material', false], ['Drucke', true], ['Projekte', true], ['Protokoll', false], ['Einstellungen', false]]) {
    await navigate(page, label)
    assert.equal(await page.locator('.top-header .dropdown-container').count(), shown ? 1 : 0, label)
  }
  assertNoProblems(problems)
})

test('an emitted "info" menu event opens the info window, which can be dragged and closed', async () => {
  const { page, problems } = browser
  await openApp(page)
  await page.evaluate(() =>
    window.__VELMORA__.invoke('plugin:event|emit', { event: 'menu-event', payload: 'info' }),
  )
  const win = page.locator('.modal-window')
  await win.getByText('Version: 0.1.0').waitFor()
  const start = await win.boundingBox()
  await page.mouse.move(start.x + 40, start.y + 20)
  await page.mouse.down()
  await page.mouse.move(start.x + 140, start.y + 70, { steps: 5 })
  await page.mouse.up()
  const moved = await win.boundingBox()
  assert.equal(Math.round(moved.x - start.x), 100)
  assert.equal(Math.round(moved.y - start.y), 50)
  await page.getByRole('button', { name: 'Schließen', exact: true }).click()
  await win.waitFor({ state: 'detached' })
  assertNoProblems(problems)
})
