#include "app/AppDelegate.h"

namespace {
AppDelegate *sharedDelegate = nullptr;
} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate()
{
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
}

AppDelegate *AppDelegate::shared()
{
    return sharedDelegate;
}

DazivState *AppDelegate::dazivState() const
{
    return m_dazivState;
}

ConfigStore *AppDelegate::configStore() const
{
    return m_configStore;
}

void AppDelegate::applicationDidFinishLaunching()
{
    sharedDelegate = this;
}

void AppDelegate::applicationWillTerminate()
{
}

bool AppDelegate::saveAllConfig()
{
    // The state store is not wired in yet: nothing can be saved.
    return false;
}
