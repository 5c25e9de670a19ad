#pragma once

// Aggregate of the displayed states of all services.
enum class OverallState {
    allRunning, // no services, or every service displayed as running
    allStopped, // every service displayed as stopped or error
    mixed,      // anything else
};
