#include "state/DazivState.h"

struct DazivState::Data {
};

DazivState::DazivState(QObject *parent) : QObject(parent), d(std::make_unique<Data>()) {}

DazivState::~DazivState() = default;
