// Start-up: an empty script; only the engine's start and end are timed.
;
