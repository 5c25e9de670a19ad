/*
 * Constructs the three parts in declaration order, so the configuration's service list exists
 * before the run states take it.
 */
#include "state/DazivState.h"

DazivState::DazivState(QObject *parent) : QObject(parent), m_runs(m_config.services()) {}
