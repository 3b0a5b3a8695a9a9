// The render module.
