// The image module.
