/*
 * Keeps the count of open auxiliary windows in one shared instance, never below zero.
 */
#include "app/DockIconController.h"

DockIconController &DockIconController::shared()
{
    static DockIconController instance;
    return instance;
}

void DockIconController::windowOpened()
{
    ++m_count;
}

void DockIconController::windowClosed()
{
    if (m_count < 1)
        return;
    --m_count;
}
