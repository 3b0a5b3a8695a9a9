// The camera module.
