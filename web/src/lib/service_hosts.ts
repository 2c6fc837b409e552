// The maker's two web service hosts: build settings (see vite.config.ts).

export const PRIMARY_HOST: string = __TOVIK_PRIMARY_HOST__;
export const SECONDARY_HOST: string = __TOVIK_SECONDARY_HOST__;

export function service_origin(host: string): string {
  return `https://${host}`;
}

/** The service origins in the order requests try them. */
export function service_origins(): string[] {
  return [service_origin(PRIMARY_HOST), service_origin(SECONDARY_HOST)];
}
