-- Start-up: a script that does nothing (one empty statement), so that only
-- starting and ending the engine is timed.
;
