import { render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { installFakeBridge, makeSpool } from '../../test/fakeBridge'
import { Dashboard } from './Dashboard'

describe('Dashboard', () => {
  it('counts spools below 50 g as nearly empty, 50 g not', async () => {
    installFakeBridge({
      commands: {
        get_spools: () => [
          makeSpool({ id: 1, weight_remaining: 49.9 }),
          makeSpool({ id: 2, weight_remaining: 50 }),
        ],
      },
    })
    render(<Dashboard onNavigate={() => {}} spoolsVersion={0} />)
    await waitFor(() => expect(screen.getByText('Davon 1 fast leer')).toBeInTheDocument())
    expect(document.querySelector('.big-number')).toHaveTextContent('2')
  })

  it('shows 0 and 0 with no spools, and keeps them when loading fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const alertSpy = vi.spyOn(window, 'alert').mockImplementation(() => {})
    installFakeBridge({ commands: { get_spools: () => { throw 'kaputt' } } })
    render(<Dashboard onNavigate={() => {}} spoolsVersion={0} />)
    await waitFor(() =>
      expect(console.error).toHaveBeenCalledWith('Fehler beim Laden der Dashboard-Daten:', 'kaputt'),
    )
    expect(document.querySelector('.big-number')).toHaveTextContent('0')
    expect(screen.getByText('Davon 0 fast leer')).toBeInTheDocument()
    expect(alertSpy).not.toHaveBeenCalled()
  })

  it('reloads when spoolsVersion changes and leads to the material page', async () => {
    let spools = []
    const host = installFakeBridge({ commands: { get_spools: () => spools } })
    const onNavigate = vi.fn()
    const { rerender } = render(<Dashboard onNavigate={onNavigate} spoolsVersion={0} />)
    await waitFor(() => expect(host.callsOf('get_spools')).toHaveLength(1))
    spools = [makeSpool()]
    rerender(<Dashboard onNavigate={onNavigate} spoolsVersion={1} />)
    await waitFor(() => expect(document.querySelector('.big-number')).toHaveTextContent('1'))

    await userEvent.click(screen.getByText('Leerlauf'))
    expect(onNavigate).not.toHaveBeenCalled()
    const stock = screen.getByTitle('Zur Materialverwaltung wechseln')
    await userEvent.click(stock)
    expect(onNavigate).toHaveBeenCalledWith('material')
    expect(screen.getByText('Statistik (Demo)').closest('.card')).toHaveClass('card-full-width')
  })
})
