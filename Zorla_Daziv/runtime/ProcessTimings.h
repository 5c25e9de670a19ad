#pragma once

// How long the steps of starting and stopping a local service take and
// wait (ProcessService and its starter and stopper); tests shorten them.
struct ProcessTimings {
    int preLaunchMs = 300;          // after the port was freed
    int settleMs = 500;             // before the first look at a start
    // A start is up once the service listens on its port, or once its
    // process has run this long without (a worker need not listen).
    int upWithoutListenerMs = 10000;
    // After a clean exit of the start command (or of a process the
    // service ran with): how long what it left has to listen.
    int handOverMs = 5000;
    int lookPollMs = 250;           // between looks at the port while a start is judged
    int portCheckDelayMs = 2000;    // after the stop command
    int stopCommandLimitMs = 30000; // then its group is killed
    int killGraceMs = 10000;        // from a stop's SIGTERM to SIGKILL of the service's group
    int killSettleMs = 1000;        // after that SIGKILL, before what runs on counts as surviving
    int endPollMs = 100;            // how often a stop looks whether the group has ended
    // How often what is left of a group after its leader's unasked end is
    // looked at, until it has ended.
    int leftPollMs = 1000;
    int promptPauseMs = 100;        // before text without a line break counts as a line
    int endOutputWaitMs = 1000;     // after an unasked end, for the rest of its output
    int dropReportMs = 5000;        // at most one report of lost output per this
    // After the end of a process taken up from a former run, for the keeper
    // to copy what was left in the pipe (ProcessOutput::Reader).
    int keeperEndWaitMs = 5000;
};
