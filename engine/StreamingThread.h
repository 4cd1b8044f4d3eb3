#pragma once

// The process-wide streaming service: one thread that serves every engine of the process. Each
// engine registers itself as a TVQThreadClient; every signal of the refill semaphore makes the
// thread run one service pass, calling serviceStreams on every registered client in
// registration order. The first engine starts the thread, the last one stops it (and waits for
// it to leave its loop; it is never ended by force, which could leave a voice mutex held).
//
// Process-wide state (created once, reached only through the functions below): the client list
// with its mutex, the engine count, the stop flag, the thread and the refill semaphore (initial
// count 0, maximum 999). The semaphore lives as long as the process, so that a signal posted
// while an engine shuts down never touches freed memory.
//
// Threads: engines are created and destroyed on any non-audio thread; the client list is
// changed under its mutex, which the streaming thread holds for a whole pass, so removing an
// engine waits for a pass in progress and no pass ever calls a client that has left the list.

#include "engine/TVQThreadClient.h"

#include <cstdint>

// Appends the client to the list; removeThreadClient removes its first occurrence. Both wait
// for a service pass in progress.
void addThreadClient (TVQThreadClient* client);
void removeThreadClient (TVQThreadClient* client);

// Counts a live engine; the first one starts the thread. Called at the end of every engine
// constructor, after addThreadClient.
void startStreamThread();
// Counts an engine out; the last one sets the stop flag, signals the thread and waits until it
// has ended. Called at the start of every engine destructor, after removeThreadClient. Never
// from the streaming thread itself.
void stopStreamThread();

// audio thread: asks the streaming thread for a service pass that begins after the call. A pass
// serves every request pending when it reaches the voice, so one wake-up covers every signal
// given before the thread takes it: the refill semaphore is released only when no wake-up is
// outstanding (an atomic flag that the thread clears as it begins a pass). Takes no lock and
// never waits; most signals, given while the thread is busy, are one atomic exchange.
void signalStreamThread();

// ---- Observation and test hooks -------------------------------------------------------------

bool isStreamThreadRunning();
int getStreamClientCount();

// Replaces signalStreamThread for tests that drive service passes themselves (serviceStreams
// called on the test's thread): while a hook is set, signals go to it and the thread is not
// woken. nullptr restores the semaphore.
using StreamSignalHook = void (*)();
void setStreamSignalHookForTesting (StreamSignalHook hook);

// Waits until the running thread has finished a pass for every signal released so far (true),
// or until timeoutMs have passed (false). True at once when no thread runs.
bool waitForStreamThreadIdle (int timeoutMs);
